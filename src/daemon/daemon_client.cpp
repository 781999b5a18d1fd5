/*
 * Implements HttpDaemonClient, the DaemonClient that the plain calls and its charging views share.
 * Each public call forwards to a *_charged method with a null budget, and each ChargedDaemonClient
 * call forwards with its budget. Both paths meet in daemon_request, which rereads the port, takes
 * the cached token, has the daemon prove itself, sends through the shared connection pool and may
 * retry once with a refreshed token. The cached token is the only mutable state shared between
 * threads, and it is only read or replaced under token_mutex_.
 */
#include "daemon/daemon_client.h"

#include <algorithm>

#include "base/utf8.h"
#include "daemon/config.h"
#include "daemon/daemon_api.h"
#include "daemon/proof.h"

namespace mossbank {

std::function<std::optional<std::string>()> config_token(std::string home) {
  // The home is moved into the closure, and each call rereads the file, so a token rewritten by
  // the daemon shows up on the next call.
  return [home = std::move(home)]() -> std::optional<std::string> {
    auto config = read_config(home);
    if (!config) return std::nullopt;
    return config->token;
  };
}

std::chrono::nanoseconds post_within_timeout(std::chrono::nanoseconds requested) {
  // For example, 1500 ms stays 1500 ms, while 30 s or 10 s plus 1 ns becomes 10 s.
  return std::min<std::chrono::nanoseconds>(requested, kDaemonCallTimeout);
}

DaemonReply daemon_reply_from(const HttpReply& reply) {
  DaemonReply out;
  out.status = reply.status;
  if (reply.body.empty()) {
    out.body = nullptr;
  } else if (auto parsed = parse_json(reply.body)) {
    out.body = std::move(*parsed);
  } else {
    // A body that is not JSON becomes a JSON string of its text, with invalid UTF-8 replaced, so
    // "a\xff" becomes "a" plus U+FFFD.
    out.body = utf8_lossy(reply.body);
  }
  return out;
}

HttpDaemonClient::HttpDaemonClient(std::string home, TokenSource source)
    : home_(std::move(home)), source_(std::move(source)) {}

// One call's view of the client that charges the call's answers to a share.
class ChargedDaemonClient final : public DaemonClient {
 public:
  // Both are held by reference, so the client and the budget must outlive this view.
  ChargedDaemonClient(HttpDaemonClient& client, ByteBudget& held) : client_(client), held_(held) {}

  DaemonAnswer get(const std::string& path) override { return client_.get_charged(path, &held_); }
  DaemonAnswer post(const std::string& path, const JsonValue& body) override {
    return client_.post_charged(path, body, &held_);
  }
  DaemonAnswer post_within(const std::string& path, const JsonValue& body,
                           std::chrono::nanoseconds timeout) override {
    return client_.post_within_charged(path, body, timeout, &held_);
  }

 private:
  HttpDaemonClient& client_;
  ByteBudget& held_;
};

DaemonAnswer HttpDaemonClient::get(const std::string& path) { return get_charged(path, nullptr); }

DaemonAnswer HttpDaemonClient::post(const std::string& path, const JsonValue& body) {
  return post_charged(path, body, nullptr);
}

DaemonAnswer HttpDaemonClient::post_within(const std::string& path, const JsonValue& body,
                                           std::chrono::nanoseconds timeout) {
  return post_within_charged(path, body, timeout, nullptr);
}

// The returned view refers to this client and to `budget` without owning either.
std::unique_ptr<DaemonClient> HttpDaemonClient::charging(ByteBudget& budget) {
  return std::make_unique<ChargedDaemonClient>(*this, budget);
}

DaemonAnswer HttpDaemonClient::get_charged(const std::string& path, ByteBudget* held) {
  return daemon_request("GET", path, nullptr, kDaemonCallTimeout, held);
}

DaemonAnswer HttpDaemonClient::post_charged(const std::string& path, const JsonValue& body,
                                            ByteBudget* held) {
  return daemon_request("POST", path, &body, kDaemonCallTimeout, held);
}

DaemonAnswer HttpDaemonClient::post_within_charged(const std::string& path, const JsonValue& body,
                                                   std::chrono::nanoseconds timeout,
                                                   ByteBudget* held) {
  return daemon_request("POST", path, &body, post_within_timeout(timeout), held);
}

std::optional<std::string> HttpDaemonClient::refresh_token(const std::string& rejected,
                                                           uint16_t port, ByteBudget* reading) {
  // A refresh gives up when there is no provider, when the provider has no token, or when it
  // repeats the rejected token. Only a token the daemon then proves replaces the cache.
  std::optional<std::string> fresh = source_.token ? source_.token() : std::nullopt;
  if (!fresh || *fresh == rejected) return std::nullopt;
  if (!source_.prove || !source_.prove(port, *fresh, kProofTimeout, reading)) return std::nullopt;
  // The proof runs without the lock, so other threads can keep sending while this one waits up to
  // kProofTimeout.
  MutexLock lock(token_mutex_);
  token_ = fresh;
  return fresh;
}

DaemonAnswer HttpDaemonClient::daemon_request(const char* method, const std::string& path,
                                              const JsonValue* body,
                                              std::chrono::nanoseconds timeout, ByteBudget* held) {
  // What the call reads is given back when it returns; the parsed answer's
  // share stays with `held`.
  ByteBudget reading(held);
  // The port is reread on every call, so a daemon that restarts on another port is found, and a
  // missing file fails before anything is sent.
  auto config = read_config(home_);
  if (!config) return std::nullopt;
  const uint16_t port = config->port;

  std::optional<std::string> body_text;
  // The body is written once and reused for a second send after a refresh.
  if (body != nullptr) body_text = to_js_json(*body);

  std::string token;
  {
    MutexLock lock(token_mutex_);
    // The cache is filled lazily from the provider. With no token at all, an empty string goes to
    // the prover, and only a refresh can then supply one.
    if (!token_ && source_.token) token_ = source_.token();
    token = token_.value_or("");
  }

  // The proof and every send each have their own time-out.
  if (!source_.prove || !source_.prove(port, token, kProofTimeout, &reading)) {
    auto fresh = refresh_token(token, port, &reading);
    if (!fresh) return std::nullopt;
    token = *fresh;
  }

  // The lambda captures by reference so the retry reuses the same body, timeout and port. Through
  // request.budget, the bytes each send reads are charged to the per-call share.
  auto send_with_token = [&](const std::string& with) -> HttpResponse {
    HttpRequest request;
    request.timeout = timeout;
    request.method = method;
    request.path = path;
    request.headers.emplace_back(std::string(kTokenHeader), with);
    if (body_text)
      request.headers.emplace_back(std::string(kContentTypeHeader), std::string(kJsonContentType));
    request.body = body_text;
    request.port = port;
    request.budget = &reading;
    return send_pooled(pool_, request);
  };

  HttpResponse response = send_with_token(token);
  const auto* reply = std::get_if<HttpReply>(&response);
  // Any result other than an HttpReply is a transport failure, and the call returns no answer.
  if (reply == nullptr) return std::nullopt;
  // Only 401 and 404 trigger a refresh, and only one retry follows. If the refresh fails, the
  // first reply is returned as it is.
  if (reply->status == kStatusUnauthorized || reply->status == kStatusNotFound) {
    if (auto fresh = refresh_token(token, port, &reading)) {
      response = send_with_token(*fresh);
      reply = std::get_if<HttpReply>(&response);
      if (reply == nullptr) return std::nullopt;
    }
  }
  // The parsed value's bound is charged to `held` before parsing. If the budget cannot hold it,
  // the call fails like an unreachable daemon.
  if (held != nullptr && !held->charge(json_memory_bound(reply->body))) return std::nullopt;
  return daemon_reply_from(*reply);
}

std::unique_ptr<DaemonClient> make_daemon_client(std::string home) {
  // The prover lambda only forwards to daemon_proves_itself, giving the factory a config-file
  // token provider paired with the real proof.
  TokenSource source{config_token(home), [](uint16_t port, const std::string& token,
                                            std::chrono::nanoseconds t, ByteBudget* budget) {
                       return daemon_proves_itself(port, token, t, budget);
                     }};
  return std::make_unique<HttpDaemonClient>(std::move(home), std::move(source));
}

}  // namespace mossbank
