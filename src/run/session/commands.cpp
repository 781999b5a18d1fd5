#include "run/session/commands.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/utf8.h"
#include "run/core/activity.h"
#include "run/core/hand_input.h"
#include "run/core/pty_agent.h"
#include "run/link/output_stream.h"
#include "run/link/posts.h"
#include "run/link/publisher.h"
#include "run/requests/new_conversation.h"
#include "run/requests/requests.h"
#include "run/session/mirror.h"
#include "run/session/size.h"
#include "screen/session_ids.h"

namespace mossbank::run {

namespace {

constexpr size_t kMaxInputUnits = 65536;
constexpr size_t kMaxSessionIdUnits = 512;
constexpr size_t kMaxJoinLength = 64;

const std::string* text_member(const JsonValue& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool valid_join(std::string_view join) {
  if (join.empty() || join.size() > kMaxJoinLength) return false;
  return std::all_of(join.begin(), join.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A post made again for a new stream; through the poster when the run has
// one, so that a newer value from the pump is not overtaken.
void post_again(RunShared& run, const std::string& suffix, JsonValue body) {
  if (run.poster)
    run.poster->post(suffix, std::move(body));
  else
    report_run(run.link, suffix, body);
}

// The village panel's typing: through the key filter, as the user's keys go.
// False when the post of a typed line could not be started.
bool village_input(RunShared& run, std::string_view data) {
  screen::FilteredKeys keys = filter_village_input(run, data, screen::KeyClock::now());
  if (!keys.bytes.empty()) {
    village_size_again(run);
    {
      MutexLock lock(run.activity_mutex);
      note_input(run.activity, now_ms());
    }
    hold_state_briefly(run);
  }
  const bool told = !keys.submitted || tell_typed_line(run, now_ms());
  if (keys.bytes.empty()) return told;
  return run.village_input.write(run.input, std::move(keys.bytes)) && told;
}

void watch(RunShared& run, const std::string& join) {
  MutexLock screen_lock(run.screen.mutex);
  MutexLock publisher_lock(run.stream.mutex);
  std::optional<Frame> snapshot;
  if (run.stream.publisher.subscriber) {
    snapshot = snapshot_frame(
        join, run.stream.publisher.published, 0, wire_side(run.screen.terminal.cols),
        wire_side(run.screen.terminal.rows),
        serialize(run.screen.terminal, false) + serialize_presentation(run.screen.terminal));
  }
  send_watch_frame(run, std::move(snapshot));
}

void set_screens(RunShared& run, bool on) {
  MutexLock lock(run.screen.mutex);
  if (on && !run.screen.screens) run.screen.post_now = true;
  run.screen.screens = on;
}

// A job the command needed could not be started: the link ends with this.
Status no_thread() { return failure(EAGAIN, "failed to spawn thread"); }

Status handle_village_command(RunShared& run, const JsonValue& command) {
  if (!command.is_object()) return ok_status();
  const std::string* type_text = text_member(command, "type");
  if (type_text == nullptr) return ok_status();
  const std::string& type = *type_text;

  if (type == "stop") {
    if (!stop_agent(run)) return no_thread();
  } else if (const std::optional<RequestKind> kind = request_kind(type)) {
    if (*kind == RequestKind::restart) {
      const std::string* session = text_member(command, "sessionId");
      if (session == nullptr || !screen::is_session_id(*session)) return ok_status();
    }
    if (!take_village_request(run, command, *kind)) return no_thread();
  } else if (type == "input") {
    const std::string* data = text_member(command, "data");
    if (data == nullptr || data->empty() || utf16_length(*data) > kMaxInputUnits)
      return ok_status();
    if (run.stopping.load()) return ok_status();
    if (!village_input(run, *data)) return no_thread();
  } else if (type == "watch") {
    const std::string* join = text_member(command, "join");
    if (join != nullptr && valid_join(*join)) watch(run, *join);
  } else if (type == "unwatch") {
    end_watch(run);
  } else if (type == "resize") {
    auto cols = village_side(command, "cols");
    auto rows = village_side(command, "rows");
    if (!cols || !rows || run.stopping.load()) return ok_status();
    take_village_size(run, *cols, *rows);
  } else if (type == "own-size") {
    if (!run.stopping.load()) take_own_size(run);
  } else if (type == "session") {
    const std::string* session = text_member(command, "sessionId");
    if (session == nullptr || session->empty() || utf16_length(*session) > kMaxSessionIdUnits)
      return ok_status();
    set_session_id(run, *session, json_true(command, "fromRecords"));
  } else if (type == "screens") {
    if (std::optional<bool> on = json_bool(command, "on")) set_screens(run, *on);
  }
  return ok_status();
}

void ready(RunShared& run) {
  {
    MutexLock lock(run.screen.mutex);
    run.screen.post_now = true;
  }
  std::optional<JsonValue> activity;
  {
    MutexLock lock(run.activity_mutex);
    activity = run.activity.last_posted;
  }
  if (activity) post_again(run, "/activity", std::move(*activity));
  JsonValue colours = run.colours.copy().colours;
  if (colours.is_object() && !colours.empty()) post_again(run, "/colours", std::move(colours));
}

}  // namespace

Status handle_command(RunShared& run, const LinkEvent& event) {
  if (const auto* command = std::get_if<link_event::Command>(&event))
    return handle_village_command(run, command->value);
  if (const auto* oversized = std::get_if<link_event::Oversized>(&event)) {
    // Carried out it cannot be; the village learns so instead of waiting.
    if (std::optional<std::string> id = oversized_request_id(oversized->head))
      report_run(run.link, "/talk-result", talk_result_body(*id, RequestOutcome::failed));
  } else if (std::holds_alternative<link_event::Ready>(event)) {
    ready(run);
  } else {
    end_watch(run);
    take_own_size(run);
  }
  return ok_status();
}

void end_watch(RunShared& run) {
  MutexLock lock(run.stream.mutex);
  Publisher& p = run.stream.publisher;
  p.enabled = false;
  ++p.generation;
  p.backlog.reset();
  p.backlog_size = 0;
  p.last_size.reset();
  if (std::shared_ptr<Subscriber> subscriber = std::exchange(p.subscriber, nullptr))
    subscriber->close_channel();
}

void send_watch_frame(RunShared& run, std::optional<Frame> snapshot) {
  Publisher& p = run.stream.publisher;
  p.enabled = true;
  if (!snapshot) {
    if (!p.opening && !p.closed && !p.backlog) request_stream_open(run.stream);
    return;
  }
  if (p.closed) return;
  // Room for the snapshot and 8 MiB after it, so a large screen does not
  // cut the stream it is meant for. Counted from what the daemon has read,
  // not from what waits: a daemon that never reads and watches again and
  // again is still cut.
  if (p.subscriber) p.limit = std::max(p.limit, encode_frame(*snapshot).size() + kBacklogLimit);
  publish_frame(run.stream, std::move(*snapshot));
}

namespace {

void put_session_id(JsonValue& registration, std::string_view session_id, bool from_records) {
  registration["nativeSessionId"] = std::string(session_id);
  if (from_records) {
    registration["sessionFromRecords"] = true;
    return;
  }
  auto found = registration.find("sessionFromRecords");
  if (found == registration.end()) return;
  // The last key takes the removed key's place.
  std::vector<std::pair<std::string, JsonValue>> entries;
  for (auto it = registration.begin(); it != registration.end(); ++it)
    entries.emplace_back(it.key(), std::move(it.value()));
  auto gone = std::find_if(entries.begin(), entries.end(),
                           [](const auto& e) { return e.first == "sessionFromRecords"; });
  if (gone != entries.end() - 1) *gone = std::move(entries.back());
  entries.pop_back();
  JsonValue rebuilt = JsonValue::object();
  for (auto& [key, value] : entries) rebuilt[key] = std::move(value);
  registration = std::move(rebuilt);
}

}  // namespace

void set_session_id(RunShared& run, std::string_view session_id, bool from_records) {
  run.registration.update(
      [&](JsonValue& registration) { put_session_id(registration, session_id, from_records); });
}

namespace {

// Reads the top-level members `type` and `requestId` of a JSON object (the
// last value of each, as parse_json takes them) from its text, as far as
// the text goes.
class HeadFields final : public nlohmann::json_sax<JsonValue> {
 public:
  bool type_seen = false;
  std::optional<std::string> type;  // when the last `type` is a text
  std::optional<std::string> request_id;

  bool null() override { return other_value(); }
  bool boolean(bool) override { return other_value(); }
  bool number_integer(number_integer_t) override { return other_value(); }
  bool number_unsigned(number_unsigned_t) override { return other_value(); }
  bool number_float(number_float_t, const string_t&) override { return other_value(); }
  bool binary(binary_t&) override { return other_value(); }
  bool string(string_t& text) override {
    if (depth_ == 1) {
      if (key_ == "type") {
        type_seen = true;
        type = text;
      }
      if (key_ == "requestId") request_id = text;
    }
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;  // the head ends here
  }

 private:
  // A member that is not a text: its key no longer gives one.
  bool other_value() {
    if (depth_ == 1) {
      if (key_ == "type") {
        type_seen = true;
        type.reset();
      }
      if (key_ == "requestId") request_id.reset();
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return false;  // members of an object only
    if (depth_ == 1) other_value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

}  // namespace

std::optional<std::string> oversized_request_id(std::string_view head) {
  HeadFields fields;
  JsonValue::sax_parse(head.begin(), head.end(), &fields);
  const bool request = !fields.type_seen || (fields.type && request_kind(*fields.type));
  return request ? fields.request_id : std::nullopt;
}

}  // namespace mossbank::run
