/*
 * Parses server-sent events as bytes arrive. feed splits at '\n' and appends each piece to the
 * current line, then hands each finished line to line_done, which completes, names or extends the
 * pending event. Data lines collect in data_ until their join would pass max_event. cut_event then
 * folds them into head_, and later data fills head_ only up to the head bound. event_bytes_ counts
 * what was read for the pending event, or for one line outside an event, and passing max_skip
 * clears the buffers and fails every later feed.
 */
#include "run/link/sse.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace mossbank::run {

namespace {

// What a line past the bound keeps besides the head: its field name, the
// colon and a space.
constexpr size_t kFieldRoom = 8;

std::string_view trim_start_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    // A sequence length of 0 stops the trim there instead of reading past it.
    if (utf8_sequence_length(text.substr(pos)) == 0) break;
    if (!is_unicode_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

}  // namespace

SseParser::SseParser(SseLimits limits) : limits_(limits) {}

bool SseParser::feed(std::string_view bytes, std::vector<SseEvent>& out) {
  while (!failed_ && !bytes.empty()) {
    const size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    append_to_line(piece);
    // The newline counts towards the skip bound, and so does a piece still waiting for its
    // newline.
    event_bytes_ += piece.size() + (newline == std::string_view::npos ? 0 : 1);
    if (event_bytes_ > limits_.max_skip) {
      failed_ = true;
      break;
    }
    if (newline == std::string_view::npos) break;
    bytes.remove_prefix(newline + 1);
    line_done(out);
  }
  if (failed_) {
    line_ = std::string();
    data_ = {};
    head_ = std::string();
  }
  return !failed_;
}

void SseParser::append_to_line(std::string_view piece) {
  if (line_cut_) return;
  if (line_.size() + piece.size() <= limits_.max_event) {
    line_.append(piece);
    return;
  }
  // With limits {24, 10}: keep = min(10 + 8, 24) = 18, which holds "data: " and a 10-byte head.
  const size_t keep = std::min(limits_.head + kFieldRoom, limits_.max_event);
  if (line_.size() < keep)
    line_.append(piece.substr(0, keep - line_.size()));
  else
    line_.resize(keep);
  // Gives back the memory of a long line, since nothing more of it is kept.
  line_.shrink_to_fit();
  line_cut_ = true;
}

void SseParser::line_done(std::vector<SseEvent>& out) {
  std::string line = utf8_lossy(line_);
  // The flag belongs to this line only, so the next line starts uncut.
  const bool cut = std::exchange(line_cut_, false);
  line_.clear();
  while (!line.empty() && line.back() == '\r') line.pop_back();
  std::string_view text = line;
  // event_cut_ counts as pending, so an event cut by its name line still comes out at the empty
  // line.
  const bool pending = name_ || !data_.empty() || event_cut_;
  if (text.empty() && pending) {
    SseEvent event;
    event.name = name_ ? std::move(*name_) : "message";
    if (event_cut_) {
      event.data = std::move(head_);
      event.cut = true;
    } else {
      event.data.reserve(data_bytes_);
      for (size_t i = 0; i < data_.size(); ++i) {
        if (i > 0) event.data += '\n';
        event.data += data_[i];
      }
    }
    name_.reset();
    data_.clear();
    data_bytes_ = 0;
    event_cut_ = false;
    head_ = std::string();
    head_lines_ = false;
    out.push_back(std::move(event));
  } else if (text.starts_with("event:")) {
    name_ = std::string(trim_start_space(text.substr(6)));
    if (cut) cut_event();
  } else if (text.starts_with("data:")) {
    std::string_view rest = text.substr(5);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    add_data(rest, cut);
  }
  // Between events: what is read from here on counts for the next.
  if (!name_ && data_.empty() && !event_cut_) event_bytes_ = 0;
}

void SseParser::add_data(std::string_view text, bool line_cut) {
  if (!event_cut_) {
    // Example: data_bytes_ 4 ("0123"), then "4567" gives 4 + 1 + 4 = 9, the 1 being the joining
    // newline.
    const size_t joined = data_bytes_ + (data_.empty() ? 0 : 1) + text.size();
    if (!line_cut && joined <= limits_.max_event) {
      data_bytes_ = joined;
      data_.emplace_back(text);
      return;
    }
    // A cut line, or a join past the bound, moves everything kept so far into the head first.
    cut_event();
  }
  add_to_head(text);
}

// From here on the event's data goes only as far as its head.
void SseParser::cut_event() {
  if (event_cut_) return;
  event_cut_ = true;
  head_.clear();
  head_lines_ = false;
  // Each line becomes one line of the head, so the head is joined the way the data would have
  // been.
  for (const std::string& line : data_) add_to_head(line);
  data_ = {};
  data_bytes_ = 0;
}

void SseParser::add_to_head(std::string_view text) {
  // The separator is added only while the head has room, so the head never passes the head bound.
  if (head_lines_ && head_.size() < limits_.head) head_ += '\n';
  head_lines_ = true;
  if (head_.size() < limits_.head) head_.append(text.substr(0, limits_.head - head_.size()));
}

}  // namespace mossbank::run
