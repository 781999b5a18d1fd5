/*
 * Wraps the POSIX write, read, fstat, ftruncate and mkdir calls so that each retries on EINTR and
 * reports failure as a Status or an empty optional. append_whole records the file size with fstat,
 * hands the bytes to write_all, and cuts the file back to that size when the write fails.
 * read_small_file opens without blocking and passes the descriptor to read_small_fd, which checks
 * type and size before reading anything. make_directories creates each slash-ended prefix of the
 * path in turn.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/unique_fd.h"

namespace mossbank {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure(errno);
    // A write that takes zero bytes while data is left would otherwise loop forever.
    if (n == 0) return os_failure(EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

Status append_whole(int fd, std::string_view bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return os_failure(errno);
  Status written = write_all(fd, bytes);
  if (!written) {
    // Only EINTR is retried here; any other truncation error is dropped and the write's own status
    // is returned.
    while (ftruncate(fd, st.st_size) != 0 && errno == EINTR) {}
  }
  return written;
}

std::optional<std::string> read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::optional<std::string> read_small_fd(int fd, size_t limit) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > limit)
    return std::nullopt;
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[8192];
  while (out.size() <= limit) {
    // The total asked for never exceeds limit + 1 bytes. With limit 16, a file that grew after
    // fstat yields 17 bytes, the loop ends and the size check below refuses it.
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit + 1 - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

std::optional<std::string> read_small_file(const std::string& path, size_t limit) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return read_small_fd(fd.get(), limit);
}

namespace {

Status directory_or_not(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? ok_status() : os_failure(ENOTDIR);
}

}  // namespace

Status make_directories(const std::string& path, mode_t mode) {
  if (path.empty()) return ok_status();
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return directory_or_not(st);
  for (size_t pos = 0;;) {
    // Searching from pos + 1 skips a leading slash, so "/x/y" makes "/x" and then "/x/y". On the
    // last pass npos makes substr take the whole path.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    // EEXIST is tolerated for every prefix; the stat after the loop checks that the final path is
    // a directory.
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return os_failure(errno);
    if (pos == std::string::npos) break;
  }
  if (stat(path.c_str(), &st) != 0) return os_failure(errno);
  return directory_or_not(st);
}

}  // namespace mossbank
