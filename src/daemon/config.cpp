/*
 * Reads and checks the daemon's config.json under a home directory, and creates it when it is
 * missing or invalid. read_config needs an integral port from 1 to 65535 and a token of at least
 * 16 UTF-16 units, and it keeps a hookToken only when that is valid and differs from the token.
 * ensure_config first tries a plain read, then creates the home, takes an exclusive flock on the
 * home directory and reads again. Only after that does it write fresh random tokens to a private
 * temporary file and rename it over config.json. Concurrent creators therefore end up with one
 * file. A valid existing file keeps its contents, and only its mode is tightened.
 */
#include "daemon/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "base/files.h"
#include "base/json.h"
#include "base/random.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "daemon/home.h"

namespace mossbank {

namespace {

// Length is counted in UTF-16 code units, so a character outside the BMP counts as two: eight
// emoji count 16 and pass.
bool valid_token(const JsonValue& v) {
  return v.is_string() && utf16_length(v.get_ref<const std::string&>()) >= 16;
}

void tighten_config_mode(const std::string& home) {
  std::string path = home_path(home, "config.json");
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  // A missing file, or one with no group or other bits, is left untouched. Otherwise the mode is
  // set to exactly 0600, retrying on EINTR; other chmod failures are ignored.
  if ((st.st_mode & 0077) == 0) return;
  while (chmod(path.c_str(), 0600) != 0 && errno == EINTR) {}
}

}  // namespace

std::optional<DaemonConfig> read_config(const std::string& home) {
  auto text = read_home_file(home, "config.json");
  if (!text) return std::nullopt;
  auto value = parse_json(utf8_lossy(*text));
  if (!value || !value->is_object()) return std::nullopt;
  const JsonValue& obj = *value;
  auto port = obj.find("port");
  if (port == obj.end() || !port->is_number()) return std::nullopt;
  double p = port->get<double>();
  // The negated range test also rejects NaN. The floor test rejects 4827.5 but accepts 4827.0.
  if (!(p > 0 && p < 65536) || std::floor(p) != p) return std::nullopt;
  auto token = obj.find("token");
  if (token == obj.end() || !valid_token(*token)) return std::nullopt;
  DaemonConfig cfg;
  cfg.port = static_cast<uint16_t>(p);
  cfg.token = token->get<std::string>();
  auto hook = obj.find("hookToken");
  // A hookToken equal to the token is dropped, but the config stays valid without it.
  if (hook != obj.end() && valid_token(*hook) && hook->get_ref<const std::string&>() != cfg.token)
    cfg.hook_token = hook->get<std::string>();
  return cfg;
}

Result<DaemonConfig> ensure_config(const std::string& home, bool private_home) {
  if (auto cfg = read_config(home)) {
    tighten_config_mode(home);
    return *cfg;
  }
  if (Status made = make_directories(home, private_home ? 0700 : 0777); !made) return made;

  // An empty home locks the current directory. The lock is released when `dir` closes as the
  // function returns.
  UniqueFd dir(open(home.empty() ? "." : home.c_str(), O_RDONLY | O_CLOEXEC));
  if (!dir) return os_failure(errno);
  while (flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  // Another process may have written a valid file between the first read and taking the lock, so
  // its tokens win.
  if (auto cfg = read_config(home)) {
    tighten_config_mode(home);
    return *cfg;
  }

  // The test expects 48 hex characters from random_hex(24).
  auto token = random_hex(24);
  if (!token) return os_failure(errno);
  auto hook_token = random_hex(24);
  if (!hook_token) return os_failure(errno);
  std::string text = "{\n  \"port\": 4827,\n  \"token\": \"" + *token + "\",\n  \"hookToken\": \"" +
                     *hook_token + "\"\n}\n";

  auto suffix = random_hex(16);
  if (!suffix) return os_failure(errno);
  // The pid and a random suffix keep temporary names apart, and O_EXCL refuses to reuse an
  // existing file.
  std::string tmp =
      home_path(home, "config.json." + std::to_string(getpid()) + "." + *suffix + ".tmp");
  Status written;
  {
    UniqueFd file(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return os_failure(errno);
    written = write_all(file.get(), text);
    // fchmod gives 0600 whatever mode open applied. EINTR repeats it, and any other error ends the
    // loop with a failure.
    while (written && fchmod(file.get(), 0600) != 0) {
      if (errno != EINTR) written = os_failure(errno);
    }
  }
  // rename replaces config.json in one step, so readers see either no valid file or the whole new
  // one.
  if (written && rename(tmp.c_str(), home_path(home, "config.json").c_str()) != 0)
    written = os_failure(errno);
  // After a successful rename this unlink finds nothing. After a failure it removes the leftover
  // temporary file.
  unlink(tmp.c_str());
  if (!written) return written;
  return DaemonConfig{*token, *hook_token, 4827};
}

}  // namespace mossbank
