// The run's reports to the village daemon.
//
// report_run posts a JSON body to /api/runs/<id><suffix> while the link holds
// a proven daemon (a route); true when the daemon answered 2xx. A 401 clears
// the route and shuts the command stream, so that the link proves the daemon
// again at once. send_run_request sends
// any request of the run with its headers and a 2 s time-out on the run's
// pooled connection. Nothing is queued or retried.
//
// Poster keeps only the latest body per suffix (activity, colours) and sends
// it from a thread of its own, "poster", so the output pump and the keys
// never wait for the daemon; a newer body replaces one not yet sent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/status.h"
#include "base/threads.h"
#include "run/core/run_shared.h"

namespace mossbank::run {

// The status of the daemon's answer, or why none came.
Result<uint16_t> send_run_request(LinkState& link, const Route& route, const std::string& method,
                                  const std::string& path, const JsonValue* body);

bool report_run(LinkState& link, std::string_view suffix, const JsonValue& body);

class Poster {
 public:
  // A thread that cannot be started, or fails, goes to `failed`; nothing is
  // sent without it.
  Poster(LinkState& link, ThreadFailure failed);
  ~Poster();  // sends nothing more; joins the thread
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  // Replaces what waits for `suffix` with `body` and wakes the thread.
  void post(const std::string& suffix, JsonValue body) EXCLUDES(mutex_);
  // Waits until nothing waits and nothing is being sent (tests and the end).
  void drain() EXCLUDES(mutex_);

 private:
  void loop() EXCLUDES(mutex_);

  LinkState& link_;
  Mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, JsonValue> waiting_ GUARDED_BY(mutex_);
  bool sending_ GUARDED_BY(mutex_) = false;
  // The poster sends nothing more: it is going, or its thread is gone.
  bool stop_ GUARDED_BY(mutex_) = false;
  std::optional<std::thread> thread_;
};

}  // namespace mossbank::run
