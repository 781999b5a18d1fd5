/*
 * Two background loops that guard a run, plus the path helpers they use. watch_daemon_pid polls a
 * caller-given test until a pid is gone. It then kills the agent's process group unforced and,
 * after a grace, forced. watch_bundle_update polls an app bundle and calls the given detach once
 * the program has been missing or under a trash folder for longer than a limit, with no fresh
 * update marker. Both sleep on run.waker, and a false from sleep_for ends either loop as soon as
 * the run ends.
 */
#include "run/session/watches.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "run/link/link.h"
#include "run/link/output_stream.h"

namespace mossbank::run {

namespace {

// Splits at every '/' and keeps empty parts: "/a/b/" gives "", "a", "b", "". The `<=` makes an
// empty path one empty part.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "/a/b" gives "/a", "/a" gives "/", and a name with no slash gives "".
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An update is under way: the marker exists and is younger than `fresh`
// (or dated in the future).
bool update_in_progress(const std::string& bundle, std::chrono::seconds fresh) {
  struct stat st;
  // A missing marker, or any stat failure, means no update is under way.
  if (stat((bundle + "/bundle-update-in-progress").c_str(), &st) != 0) return false;
  const time_t now = time(nullptr);
  return st.st_mtime > now || now - st.st_mtime < fresh.count();
}

}  // namespace

void watch_daemon_pid(RunShared& run, uint32_t pid, const std::function<bool(uint32_t)>& gone,
                      const WatchTimes& times) {
  // Each test of the pid costs one daemon_poll sleep. A run that ends meanwhile returns before any
  // kill.
  while (!gone(pid)) {
    if (!run.waker.sleep_for(times.daemon_poll)) return;
  }
  if (run.agent) (void)run.agent->kill_group(false);   // fails only when the group is gone
  if (!run.waker.sleep_for(times.kill_grace)) return;  // the agent ended: nothing to kill
  if (run.agent) (void)run.agent->kill_group(true);
}

std::optional<std::string> app_bundle_of(const std::string& executable) {
  std::string dir = parent_of(executable);
  // Stops at "/" or at the empty parent of a relative name, so the walk ends for any input.
  while (!dir.empty() && dir != "/") {
    const std::string name = dir.substr(dir.rfind('/') + 1);
    // The size test keeps a folder named just ".app" from counting.
    if (name.size() > 4 && name.ends_with(".app")) {
      // A translocated app runs from a read-only copy that the system
      // throws away: it is never updated in place.
      for (const std::string& part : components(dir))
        if (part == "AppTranslocation") return std::nullopt;
      // Only the components of the bundle's own path are checked:
      // "/Apps/A.app/Contents/AppTranslocation/m" still yields "/Apps/A.app".
      return dir;
    }
    dir = parent_of(dir);
  }
  return std::nullopt;
}

void detach_from_village(RunShared& run) {
  // A run that is already stopping keeps its link as it is.
  if (run.stopping.load()) return;
  run.link.closed.store(true);
  stop_link(run.link, run.waker);  // the command stream too, not at its next byte
  close_output_stream(run.link);
  run.link.set_route(std::nullopt);
}

void watch_bundle_update(RunShared& run, const std::string& bundle,
                         std::function<void(RunShared&)> detach, const WatchTimes& times,
                         const std::function<void()>& looked) {
  const std::string program = bundle + "/Contents/Resources/cli/bin/mossbank";
  const std::string folder = parent_of(program);
  struct stat start_st;
  // The program folder's device at start. If this stat fails, same_device is never true and no
  // look counts as trouble.
  const bool have_device = stat(folder.c_str(), &start_st) == 0;
  std::optional<std::chrono::steady_clock::time_point> trouble_since;
  while (!run.stopping.load()) {
    if (!run.waker.sleep_for(times.bundle_poll)) return;
    bool trouble = false;
    // A fresh marker makes a look trouble-free, even with the program gone.
    if (!update_in_progress(bundle, times.marker_fresh)) {
      struct stat st;
      const bool same_device =
          have_device && stat(folder.c_str(), &st) == 0 && st.st_dev == start_st.st_dev;
      // A folder that can no longer be stat'ed, or that now reports another device, is not counted
      // as trouble.
      if (same_device) {
        for (const std::string& c : components(program))
          if (c == ".Trash" || c == ".Trashes") trouble = true;
        struct stat prog;
        // Only ENOENT counts; any other stat error leaves the look trouble-free.
        if (stat(program.c_str(), &prog) != 0 && errno == ENOENT) trouble = true;
      }
    }
    if (!trouble) {
      // Any trouble-free look restarts the clock, so only an unbroken stretch of troubled looks
      // detaches.
      trouble_since.reset();
    } else {
      const auto now = std::chrono::steady_clock::now();
      if (!trouble_since) trouble_since = now;
      // Strictly greater: the first troubled look sets trouble_since to now, so even a zero limit
      // detaches at the second troubled look at the earliest. With the defaults (2 s polls, 29 s
      // limit), the detach comes on the first troubled look more than 29 s after the first one.
      if (now - *trouble_since > times.trouble_limit) {
        detach(run);
        return;
      }
    }
    // A detaching look returns above and never reaches this call.
    if (looked) looked();
  }
}

}  // namespace mossbank::run
