/*
 * Carries out the village's requests that need a written answer, one at a time per run.
 * take_village_request claims run.gate.busy and starts a job running serve_village_request. That
 * job dispatches on the request's kind and posts the outcome's word to /talk-result. For a sent
 * talk whose agent profile asks for receipts, it keeps the gate held while watch_receipt polls the
 * box through ReceiptWatch, then posts /talk-receipt. The word tables turn enums into wire words
 * by index, and type_keys spaces keys after an Esc the village typed.
 */
#include "run/requests/requests.h"

#include <iterator>

#include "run/core/activity.h"
#include "run/core/pty_agent.h"
#include "run/link/posts.h"
#include "run/requests/typing.h"
#include "screen/agent_profiles.h"
#include "screen/approval.h"
#include "screen/command_line.h"
#include "screen/input_pane.h"
#include "screen/terminal_reader.h"

namespace mossbank::run {

namespace {

// The words of each closed set, in the order of its enum.
constexpr std::string_view kOutcomeWords[] = {"sent",        "busy",  "unavailable", "permission",
                                              "unsupported", "draft", "empty",       "maybe-pasted",
                                              "no-popup",    "failed"};
// These asserts stop the build when an enumerator is added without its word, since the lookups
// below index the arrays by enum value with no bounds check.
static_assert(std::size(kOutcomeWords) == size_t(RequestOutcome::failed) + 1);
constexpr std::string_view kRequestTypes[] = {"talk", "keys", "interrupt", "restart"};
static_assert(std::size(kRequestTypes) == size_t(RequestKind::restart) + 1);
constexpr std::string_view kStageWords[] = {"taken", "untaken", "unconfirmed"};
static_assert(std::size(kStageWords) == size_t(ReceiptStage::unconfirmed) + 1);
constexpr std::string_view kWhereWords[] = {"question", "box"};
static_assert(std::size(kWhereWords) == size_t(ReceiptWhere::box) + 1);

// Empty when the key is absent or not a string.
std::string text_of(const JsonValue& command, const char* key) {
  const JsonValue* value = json_member(command, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// True when the daemon took the answer.
bool answer(RunShared& run, std::string_view request_id, RequestOutcome outcome) {
  return report_run(run.link, "/talk-result", talk_result_body(request_id, outcome));
}

// note_village_talk gives a change only when the record actually changed. The body is built under
// the lock but posted after it is released, and nothing is posted without a poster.
void mark_village_talk(RunShared& run) {
  std::optional<JsonValue> body;
  {
    MutexLock lock(run.activity_mutex);
    if (auto change = note_village_talk(run.activity, now_ms()))
      body = activity_body(run.activity, *change);
  }
  // The turn already under way is now the village's: it learns so at once,
  // since neither the pump (the agent already works) nor the mirror would
  // post it. Codex's start-up counts as work, so its first talk needs this.
  if (body && run.poster) run.poster->post("/activity", std::move(*body));
}

// The screen text and cursor are copied under the screen lock and judged after it is released.
// `question` is looked for only while the text still shows. `working` falls back to the activity
// record when the pane does not look busy.
ReceiptRead read_box_after_talk(RunShared& run, std::string_view text) {
  std::string plain;
  TerminalCursor cursor;
  {
    CurrentScreen lock(run.screen);
    plain = screen_lines(run.screen.terminal);
    cursor = terminal_cursor(run.screen.terminal);
  }
  ReceiptRead read;
  read.text_gone = screen::cursor_at_prompt_start(plain, cursor.col, cursor.row) ||
                   !screen::input_shows_text(plain, text, screen::is_shell_text(text));
  if (read.text_gone) {
    read.working = screen::pane_is_busy(plain);
    if (!read.working) {
      MutexLock lock(run.activity_mutex);
      read.working = run.activity.working;
    }
  } else {
    read.question = screen::awaiting_approval(run.recognised.name, plain);
  }
  return read;
}

// Watches the agent's box (Claude Code's: the agents whose row asks for
// receipts) until the prompt is taken, a question shows or five seconds pass.
Receipt watch_receipt(RunShared& run, const VillageRequest& request, std::string_view text) {
  hold_state_briefly(run);
  const auto start = std::chrono::steady_clock::now();
  ReceiptWatch watch;
  for (;;) {
    // An interrupt taken while this request held the gate sets the flag. When not current, an
    // empty read is passed, and next answers unconfirmed without looking at it.
    const bool current = request_still_current(run, request) && !run.gate.interrupt.load();
    const ReceiptRead read = current ? read_box_after_talk(run, text) : ReceiptRead{};
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (std::optional<Receipt> receipt = watch.next(current, read, elapsed)) return *receipt;
    // The loop always ends: next gives a receipt once `current` is false or elapsed reaches
    // kPatience (5000 ms).
    run.waker.sleep_for(ReceiptWatch::kInterval);
  }
}

}  // namespace

// Indexed by the enum's value: maybe_pasted (7) gives "maybe-pasted".
std::string_view outcome_word(RequestOutcome outcome) { return kOutcomeWords[size_t(outcome)]; }

// Exact, case-sensitive match: "Talk" and "talk " give none.
std::optional<RequestKind> request_kind(std::string_view type) {
  for (size_t k = 0; k < std::size(kRequestTypes); ++k) {
    if (kRequestTypes[k] == type) return RequestKind(k);
  }
  return std::nullopt;
}

std::string_view stage_word(ReceiptStage stage) { return kStageWords[size_t(stage)]; }

std::string_view where_word(ReceiptWhere where) { return kWhereWords[size_t(where)]; }

bool take_village_request(RunShared& run, const JsonValue& command, RequestKind kind) {
  const JsonValue* id = json_member(command, "requestId");
  // A missing or non-string requestId is dropped without an answer, yet still counts as handled.
  if (id == nullptr || !id->is_string()) return true;
  const std::string request_id = id->get<std::string>();

  const bool stopping = run.stopping.load();
  // When stopping, the short-circuit leaves the gate untouched. Otherwise exchange claims it
  // atomically, and a true result means another request holds it.
  if (stopping || run.gate.busy.exchange(true)) {
    if (kind == RequestKind::interrupt) run.gate.interrupt.store(true);
    answer(run, request_id, stopping ? RequestOutcome::unavailable : RequestOutcome::busy);
    return true;
  }
  // Clears a flag left by an earlier interrupt, so this request's own watch does not end at once.
  run.gate.interrupt.store(false);
  VillageRequest request;
  request.input_generation = input_generation(run);
  request.command = command;
  request.kind = kind;
  request.request_id = request_id;
  RunShared* r = &run;  // the run joins its jobs before it goes
  if (run.jobs.start("village's request",
                     [r, request = std::move(request)] { serve_village_request(*r, request); }))
    return true;
  // Releases the claimed gate so later requests are not answered busy forever. Nothing is posted
  // for this request.
  run.gate.busy.store(false);
  return false;
}

void serve_village_request(RunShared& run, const VillageRequest& request) {
  const JsonValue& command = request.command;
  RequestOutcome outcome = RequestOutcome::failed;
  std::string text;
  switch (request.kind) {
    case RequestKind::restart:
      outcome = serve_restart_request(run, request);
      break;
    case RequestKind::interrupt:
      outcome = serve_interrupt_request(run, request);
      hold_state_briefly(run);
      break;
    case RequestKind::keys:
      outcome = serve_keys_request(run, request);
      break;
    case RequestKind::talk: {
      text = text_of(command, "text");
      TypingFlags flags{json_true(command, "clear"), json_true(command, "shell"),
                        json_true(command, "force")};
      outcome = type_into_agent(run, request, text, flags);
      break;
    }
  }

  // Receipts are watched only after a sent talk whose profile asks for them.
  bool receipts = false;
  if (request.kind == RequestKind::talk && outcome == RequestOutcome::sent) {
    mark_village_talk(run);
    const screen::AgentProfile* profile = run.recognised.profile;
    receipts = profile != nullptr && profile->receipts;
  }
  // Without a watch, the gate opens before the answer, so the next request can be taken as soon as
  // the village learns the outcome. With a watch, it stays held until the receipt.
  if (!receipts) run.gate.busy.store(false);

  const bool taken = answer(run, request.request_id, outcome);
  if (!receipts) return;
  // A watch only makes sense if the daemon took the result, so otherwise the gate is released and
  // nothing more is posted.
  if (!taken) {
    run.gate.busy.store(false);
    return;
  }
  const Receipt receipt = watch_receipt(run, request, text);
  run.gate.busy.store(false);
  report_run(run.link, "/talk-receipt", talk_receipt_body(request.request_id, receipt));
}

bool request_still_current(RunShared& run, const VillageRequest& request) {
  return !run.stopping.load() && input_generation(run) == request.input_generation;
}

std::chrono::steady_clock::duration wait_after_esc(std::chrono::steady_clock::time_point esc_at,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::string_view bytes) {
  // Zero for no bytes, a lone Esc, no Esc typed (esc_at at the epoch), or an Esc already kEscAlone
  // old. Otherwise the rest: Esc at T and bytes at T+100 ms wait 150 ms. A paste opening with Esc
  // still waits.
  if (bytes.empty() || bytes == "\x1b" || esc_at.time_since_epoch().count() == 0 ||
      now - esc_at >= kEscAlone) {
    return std::chrono::steady_clock::duration::zero();
  }
  return kEscAlone - (now - esc_at);
}

bool type_keys(RunShared& run, std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  // The gate stores the Esc time as a tick count, where 0 means none.
  const Clock::time_point esc_at{Clock::duration(run.gate.esc_at.load())};
  if (auto wait = wait_after_esc(esc_at, Clock::now(), bytes); wait > Clock::duration::zero())
    run.waker.sleep_for(wait);
  // Any bytes ending in Esc, such as "x\x1b", restart the spacing for the next call.
  if (!bytes.empty() && bytes.back() == '\x1b')
    run.gate.esc_at.store(Clock::now().time_since_epoch().count());
  {
    MutexLock lock(run.activity_mutex);
    note_input(run.activity, now_ms());
  }
  // False when the run has no input or the write fails.
  return run.input && run.input->write(bytes);
}

std::optional<Receipt> ReceiptWatch::next(bool current, const ReceiptRead& read,
                                          std::chrono::milliseconds elapsed) {
  // Not current and a waiting question each end the watch at once, whatever came before.
  if (!current) return Receipt{ReceiptStage::unconfirmed, std::nullopt, std::nullopt};
  std::optional<Receipt> candidate;
  if (read.text_gone) {
    // turn is set only when the agent looked busy; a quiet agent leaves it out of the body.
    candidate = Receipt{ReceiptStage::taken, read.working ? std::optional(true) : std::nullopt,
                        std::nullopt};
  } else if (read.question) {
    return Receipt{ReceiptStage::untaken, std::nullopt, ReceiptWhere::question};
  }
  // A taken receipt needs two taken reads in a row, and the second read's turn is kept: gone at 0
  // ms and busy at 120 ms give taken with turn.
  if (candidate && candidate_) return candidate;
  if (elapsed >= kPatience) {
    // At patience, one taken read is enough: box at 4900 ms then busy at 5020 ms give taken with
    // turn.
    if (candidate) return candidate;
    return Receipt{ReceiptStage::untaken, std::nullopt, ReceiptWhere::box};
  }
  // A read that is not taken clears the stored candidate, so gone, box, gone needs one more gone.
  candidate_ = std::move(candidate);
  return std::nullopt;
}

JsonValue talk_result_body(std::string_view request_id, RequestOutcome outcome) {
  JsonValue body = JsonValue::object();
  body["requestId"] = std::string(request_id);
  body["outcome"] = std::string(outcome_word(outcome));
  return body;
}

// turn and where appear in the body only when set, after requestId and stage.
JsonValue talk_receipt_body(std::string_view request_id, const Receipt& receipt) {
  JsonValue body = JsonValue::object();
  body["requestId"] = std::string(request_id);
  body["stage"] = std::string(stage_word(receipt.stage));
  if (receipt.turn) body["turn"] = *receipt.turn;
  if (receipt.where) body["where"] = std::string(where_word(*receipt.where));
  return body;
}

}  // namespace mossbank::run
