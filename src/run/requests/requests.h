// The village's requests that need a written answer (`talk`, `keys`,
// `interrupt`, `restart`).
//
// take_village_request, on the link's thread, takes at most one at a time
// per run (the run's RequestGate) and answers the others at once; the
// worker "village's request", a job of the run, carries the one taken out,
// posts its outcome word to /talk-result, and after a Claude Code talk that
// was sent watches the box and posts a receipt to /talk-receipt.
//
// A request is current while the run is not stopping and nothing was typed
// by hand since it started (the key filter's input generation): typing by
// hand in the middle of a request makes it end without further keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "run/core/hand_input.h"
#include "run/core/run_shared.h"

namespace mossbank::run {

// How a request ended: its answer on /talk-result carries the outcome's word.
enum class RequestOutcome : uint8_t {
  sent,
  busy,
  unavailable,
  permission,
  unsupported,
  draft,
  empty,
  maybe_pasted,
  no_popup,
  failed,
};
// The word the village reads.
std::string_view outcome_word(RequestOutcome outcome);

// The requests answered on /talk-result, by their command's `type`.
enum class RequestKind : uint8_t { talk, keys, interrupt, restart };
// The kind whose `type` this is; none for other commands.
std::optional<RequestKind> request_kind(std::string_view type);

// What the worker owns: a copy of the command, its kind and requestId, and
// the input generation when it was taken.
struct VillageRequest {
  JsonValue command;
  RequestKind kind = RequestKind::talk;
  std::string request_id;
  uint64_t input_generation = 0;
};

// Takes a request whose fields the command handling has checked so far.
// False when its worker could not be started.
[[nodiscard]] bool take_village_request(RunShared& run, const JsonValue& command, RequestKind kind);

// The worker's body: carries the request out and answers it.
void serve_village_request(RunShared& run, const VillageRequest& request);

// The run is not stopping and nothing was typed by hand since the request began.
bool request_still_current(RunShared& run, const VillageRequest& request);

// Notes the typed input in the activity record, then writes the bytes to the
// agent as they are; false when they could not be written. Keys that follow
// an Esc the village typed wait until it is kEscAlone old (a second lone Esc
// does not wait: an interrupt's keys keep their own pace).
bool type_keys(RunShared& run, std::string_view bytes);

// An Esc and the keys right after it reach an agent in one read, where they
// make one Alt key: "\x1bc" is Alt-C, and the "c" is lost.
inline constexpr std::chrono::milliseconds kEscAlone{250};

// How long `bytes` wait at `now` after an Esc typed at `esc_at` (the epoch:
// none typed).
std::chrono::steady_clock::duration wait_after_esc(std::chrono::steady_clock::time_point esc_at,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::string_view bytes);

// The flags of a talk: a clean box and an exact check; Claude Code's shell
// mode; typing over the user's own draft.
struct TypingFlags {
  bool clear = false;
  bool shell = false;
  bool force = false;
};

// Types a text into the agent's input box as a person would and presses
// Enter only when that is safe; sent, unsupported, permission, draft,
// maybe_pasted or no_popup.
RequestOutcome type_into_agent(RunShared& run, const VillageRequest& request, std::string_view text,
                               TypingFlags flags);

// The keys, interrupt and restart requests, each giving its outcome.
RequestOutcome serve_keys_request(RunShared& run, const VillageRequest& request);
RequestOutcome serve_interrupt_request(RunShared& run, const VillageRequest& request);
RequestOutcome serve_restart_request(RunShared& run, const VillageRequest& request);

// One read of Claude Code's box after a sent talk.
struct ReceiptRead {
  bool text_gone = false;  // the cursor after an empty prompt, or the text not shown
  bool working = false;    // the pane looks busy or the activity says working
  bool question = false;   // an approval question waits
};

// How far a sent talk got: the prompt was taken, it stayed in the box (or
// a question came), or the watch could not tell.
enum class ReceiptStage : uint8_t { taken, untaken, unconfirmed };
std::string_view stage_word(ReceiptStage stage);

// Where a talk that was not taken waits: behind a question, or in the box.
enum class ReceiptWhere : uint8_t { question, box };
std::string_view where_word(ReceiptWhere where);

// A receipt's body fields (besides requestId).
struct Receipt {
  ReceiptStage stage = ReceiptStage::unconfirmed;
  std::optional<bool> turn;
  std::optional<ReceiptWhere> where;
  bool operator==(const Receipt&) const = default;
};

// The receipt watch as a decision per read: the receipt once one is given,
// else none (and the next read follows 120 ms later).
class ReceiptWatch {
 public:
  static constexpr std::chrono::milliseconds kInterval{120};
  static constexpr std::chrono::milliseconds kPatience{5000};

  // `elapsed` since the watch began; `current` false when the request is no
  // longer current or an interrupt came.
  std::optional<Receipt> next(bool current, const ReceiptRead& read,
                              std::chrono::milliseconds elapsed);

 private:
  std::optional<Receipt> candidate_;
};

JsonValue talk_result_body(std::string_view request_id, RequestOutcome outcome);
JsonValue talk_receipt_body(std::string_view request_id, const Receipt& receipt);

}  // namespace mossbank::run
