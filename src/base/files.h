// Small file helpers shared by the commands: whole writes, whole reads and
// directory creation, each retrying on EINTR and reporting failures as values.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace mossbank {

// Writes every byte; the failing write's errno (EIO when a write makes no
// progress) otherwise.
Status write_all(int fd, std::string_view bytes);

// Appends `bytes` to a file opened for appending, as one piece: when a write
// fails or falls short (a full disk), the file is cut back to its length
// before, so no reader ever meets part of it. The caller keeps other writers
// out meanwhile (a lock). The write's failure is returned.
Status append_whole(int fd, std::string_view bytes);

// The whole file; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& path);

// A file that others may have put anything in (a FIFO, a device, a huge
// file): its content only when it is a regular file of at most `limit`
// bytes, else none. Opening never blocks, and no more than limit + 1 bytes
// are ever read, even from a file that grows meanwhile.
std::optional<std::string> read_small_file(const std::string& path, size_t limit);

// The same for an open descriptor, from its current offset: nothing is read
// from one that is not a regular file or whose size is already past `limit`.
std::optional<std::string> read_small_fd(int fd, size_t limit);

// Creates `path` and its missing parents with `mode` (before the umask); an
// existing directory is fine; ENOTDIR when something else is in the way.
Status make_directories(const std::string& path, mode_t mode);

}  // namespace mossbank
