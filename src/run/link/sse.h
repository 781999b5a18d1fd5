// The command stream's event parser, a pure push parser: bytes in as they
// were read (the chunked framing already taken off), events out.
//
// SseParser cuts server-sent events into lines at "\n" (a line may span any
// number of feeds; trailing "\r"s are dropped; bad UTF-8 becomes U+FFFD) and
// completes an event at an empty line when a name or data is pending:
//   "event:<name>"  the pending name (leading white space dropped; a later
//                   one replaces it); "message" when none is given
//   "data:<text>"   one data line, less one leading space; the lines are
//                   joined with "\n"
//   anything else   ignored (":" comments, "id:", "retry:", ...)
//
// The run holds no more than a bound of any event (kMaxEventBytes: the
// largest event the village sends, an `input` of 65,536 units escaped as
// JSON, is under 400 KiB). An event whose data, or one of whose lines, runs
// past it is read on to its end without being kept: it comes out `cut`,
// with its name and only the head of its data (kEventHeadBytes, enough for
// the fields a command gives first), and the events after it come out
// whole. A line past the bound is kept only as far as that head needs.
// An event, or a line outside one, that runs on past kMaxSkipBytes fails
// the parser: a daemon gone wrong cannot keep the run reading one event
// for ever.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossbank::run {

struct SseEvent {
  std::string name;
  std::string data;  // a cut event's: the head of its data
  bool cut = false;  // the event ran past the bound
  bool operator==(const SseEvent&) const = default;
};

inline constexpr size_t kMaxEventBytes = 4u << 20;
inline constexpr size_t kEventHeadBytes = 64u << 10;
inline constexpr size_t kMaxSkipBytes = 64u << 20;

struct SseLimits {
  size_t max_event = kMaxEventBytes;  // of a line, and of an event's data joined
  size_t head = kEventHeadBytes;      // what a cut event keeps of its data
  size_t max_skip = kMaxSkipBytes;    // of an event's lines, read in all
};

class SseParser {
 public:
  explicit SseParser(SseLimits limits = {});

  // Appends the events `bytes` complete to `out`, in order; false (then
  // and from now on) once an event runs past max_skip.
  bool feed(std::string_view bytes, std::vector<SseEvent>& out);

 private:
  void append_to_line(std::string_view piece);
  void line_done(std::vector<SseEvent>& out);
  void add_data(std::string_view text, bool line_cut);
  void add_to_head(std::string_view text);
  void cut_event();

  SseLimits limits_;
  std::string line_;
  bool line_cut_ = false;  // the line ran past the bound; only its start is kept
  std::optional<std::string> name_;
  std::vector<std::string> data_;
  size_t data_bytes_ = 0;  // the data lines joined
  bool event_cut_ = false;
  std::string head_;        // a cut event's data, as far as the head goes
  bool head_lines_ = false;  // a data line went into head_ (the next one is joined by "\n")
  size_t event_bytes_ = 0;   // read of the pending event's lines, or of a line outside one
  bool failed_ = false;
};

}  // namespace mossbank::run
