/*
 * Sends the run's reports to the daemon. send_run_request builds one JSON request that carries the
 * route's token and returns the answer's status. report_run posts only while the link is open, the
 * village is on and a route is held. Poster runs report_run on a thread of its own. Its mutex
 * guards the map of waiting bodies, the sending flag and the stop flag, and changed_ wakes both
 * the loop and drain.
 */
#include "run/link/posts.h"

#include "daemon/daemon_api.h"
#include "daemon/home.h"
#include "run/link/link.h"

namespace mossbank::run {

Result<uint16_t> send_run_request(LinkState& link, const Route& route, const std::string& method,
                                  const std::string& path, const JsonValue* body) {
  HttpRequest request;
  request.timeout = std::chrono::seconds(2);
  request.method = method;
  request.path = path;
  request.headers = {{std::string(kContentTypeHeader), std::string(kJsonContentType)},
                     {std::string(kTokenHeader), route.token}};
  if (body != nullptr) request.body = to_js_json(*body);
  request.port = route.port;
  HttpResponse response = send_pooled(link.pool, request);
  if (const auto* reply = std::get_if<HttpReply>(&response)) return reply->status;
  // With no reply, the failure's status becomes the result.
  return std::get<HttpFailure>(response).status;
}

bool report_run(LinkState& link, std::string_view suffix, const JsonValue& body) {
  if (link.closed.load()) return false;
  if (village_off(link.home)) return false;
  std::optional<Route> route = link.copy_route();
  if (!route) return false;
  Result<uint16_t> answer =
      send_run_request(link, *route, "POST", run_path(link.run_id, suffix), &body);
  if (answer && *answer == kStatusUnauthorized) {
    // The daemon no longer knows our token: the link proves it again at once.
    link.set_route(std::nullopt);
    shut_command_stream(link);
  }
  // A 401 is not 2xx, so the route is cleared and false comes back.
  return answer && is_success(*answer);
}

Poster::Poster(LinkState& link, ThreadFailure failed) : link_(link) {
  thread_ = start_thread(
      "poster",
      [this] {
        loop();
        return ok_status();
      },
      [this, failed](std::string_view name, std::string_view why) {
        {
          MutexLock lock(mutex_);
          // The thread is gone and loop will never clear the map, so stop_ also frees any drain
          // waiting on it.
          stop_ = true;
        }
        changed_.notify_all();
        if (failed) failed(name, why);
      });
}

Poster::~Poster() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // thread_ holds nothing when start_thread gave no thread.
  if (thread_) thread_->join();
}

void Poster::post(const std::string& suffix, JsonValue body) {
  {
    MutexLock lock(mutex_);
    // Assignment replaces a body not yet sent for the same suffix. The one being sent has already
    // left the map.
    waiting_[suffix] = std::move(body);
  }
  changed_.notify_all();
}

void Poster::drain() {
  MutexLock lock(mutex_);
  lock.wait(changed_, [&]() REQUIRES(mutex_) { return stop_ || (waiting_.empty() && !sending_); });
}

void Poster::loop() {
  MutexLock lock(mutex_);
  for (;;) {
    lock.wait(changed_, [&]() REQUIRES(mutex_) { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    // Suffixes go out in the map's key order, not in the order they were posted.
    auto first = waiting_.begin();
    std::string suffix = first->first;
    JsonValue body = std::move(first->second);
    waiting_.erase(first);
    // Set before unlocking, so drain cannot return between the erase and the end of the send.
    sending_ = true;
    // The send runs unlocked, so post never waits on the daemon and can replace the next body
    // meanwhile.
    lock.unlock();
    report_run(link_, suffix, body);
    lock.lock();
    sending_ = false;
    // Wakes drain, which waits for sending_ to fall.
    changed_.notify_all();
  }
}

}  // namespace mossbank::run
