/*
 * Tests the SSE parser with streams split every way: each case is fed whole, in every two-read
 * split and byte by byte, and must give the same events. The small-limit cases trace cutting,
 * where a line or joined data past max_event comes out cut with its head and the next event whole.
 * They also trace failing past max_skip, after which the parser takes nothing more. One test uses
 * the run's own bounds on an 8 MiB event, and the last feeds chunked wire bytes through
 * ChunkedDecoder first.
 */
#include "run/link/sse.h"

#include "daemon/chunked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossbank::run {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// The default bounds are far above these streams, so no event may come out cut. feed's result is
// not checked here.
Events parse_pieces(const std::vector<std::string>& pieces) {
  SseParser parser;
  std::vector<SseEvent> out;
  for (const std::string& piece : pieces) parser.feed(piece, out);
  Events events;
  for (SseEvent& e : out) {
    EXPECT_FALSE(e.cut);
    events.emplace_back(e.name, e.data);
  }
  return events;
}

TEST(SseParser, Events) {
  struct Case {
    const char* what;
    std::string stream;
    Events want;
  };
  // "data" with no colon is a field other than data: and is ignored, so the comments case gives
  // only ready with empty data.
  const std::vector<Case> cases = {
      {"named event",
       "event: command\ndata: {\"type\":\"stop\"}\n\n",
       {{"command", "{\"type\":\"stop\"}"}}},
      {"no name is message", "data: x\n\n", {{"message", "x"}}},
      {"data lines joined",
       "event: command\ndata: {\"a\":\ndata: 1}\n\n",
       {{"command", "{\"a\":\n1}"}}},
      {"one leading space dropped",
       "data:x\n\ndata: x\n\ndata:  x\n\n",
       {{"message", "x"}, {"message", "x"}, {"message", " x"}}},
      {"name without data", "event: ready\n\n", {{"ready", ""}}},
      {"empty line with nothing pending", "\n\n\r\n", {}},
      {"comments and other fields ignored",
       ": keep-alive\n\nid: 7\nretry: 10\nevent: ready\nfoo: bar\ndata\n\n",
       {{"ready", ""}}},
      {"CR LF and many CRs", "event: ready\r\r\ndata: a\r\n\r\n", {{"ready", "a"}}},
      {"later name replaces", "event: a\nevent:\t b\ndata: 1\n\n", {{"b", "1"}}},
      {"name without space", "event:ready\n\n", {{"ready", ""}}},
      {"empty data line counts", "data:\n\n", {{"message", ""}}},
      {"bad UTF-8 replaced", "data: \xff!\n\n", {{"message", "\xEF\xBF\xBD!"}}},
      {"incomplete event waits", "event: ready\ndata: 1\n", {}},
      {"names and data cleared after each",
       "event: a\ndata: 1\n\ndata: 2\n\n",
       {{"a", "1"}, {"message", "2"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_pieces({c.stream}), c.want) << c.what;
    // Every split into two reads gives the same events.
    for (size_t cut = 0; cut <= c.stream.size(); ++cut)
      EXPECT_EQ(parse_pieces({c.stream.substr(0, cut), c.stream.substr(cut)}), c.want)
          << c.what << " cut at " << cut;
    // One byte per read too.
    std::vector<std::string> bytes;
    // One string per byte, so every line, CR and newline arrives in a read of its own.
    for (char ch : c.stream) bytes.emplace_back(1, ch);
    EXPECT_EQ(parse_pieces(bytes), c.want) << c.what << " byte by byte";
  }
}

// Every way of cutting `stream` into two reads, and one byte per read, gives
// `want`, and leaves the parser `fed` (not failed) or not.
void expect_any_split(const std::string& stream, const std::vector<SseEvent>& want,
                      SseLimits limits, const char* what, bool fed = true) {
  auto parse = [&](const std::vector<std::string_view>& pieces) {
    SseParser parser(limits);
    std::vector<SseEvent> out;
    bool ok = true;
    // feed is called before the && test, so every piece is still fed after a failure, while ok
    // stays false once any feed fails.
    for (std::string_view piece : pieces) ok = parser.feed(piece, out) && ok;
    // A failed parser takes nothing more.
    if (!ok && parser.feed("event: late\n\n", out)) ADD_FAILURE() << what << ": fed after failing";
    return std::make_pair(out, ok);
  };
  const std::string_view all = stream;
  // The cut runs from 0 to the full size, so an empty first or last read is tried too.
  for (size_t cut = 0; cut <= all.size(); ++cut)
    EXPECT_EQ(parse({all.substr(0, cut), all.substr(cut)}), std::make_pair(want, fed))
        << what << " cut at " << cut;
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
  EXPECT_EQ(parse(bytes), std::make_pair(want, fed)) << what << " byte by byte";
}

TEST(SseParser, AnEventPastTheBoundIsCutAndTheNextComesWhole) {
  // Small bounds, so that every split of the stream can be tried: lines and
  // events of at most 24 bytes, heads of 10.
  const SseLimits small{24, 10};
  const std::string next = "event: command\ndata: {\"type\":\"x\"}\n\n";
  const SseEvent next_event{"command", "{\"type\":\"x\"}", false};
  struct Case {
    const char* what;
    std::string stream;
    std::vector<SseEvent> want;
  };
  // Traces: "data: " plus 18 bytes is exactly 24 and stays whole. "data: 0123456789abcdefghi" is
  // 25, so the line keeps 18 bytes and the head keeps 10 of its data. The joined lines reach 24 at
  // "ghij" and 26 at "k", and the head fills to "0123\n4567" plus one newline at 10 bytes. A
  // 37-byte name line keeps 18 bytes, so 11 n's remain.
  const std::vector<Case> cases = {
      {"a line at the bound", "data: " + std::string(18, 'a') + "\n\n" + next,
       {{"message", std::string(18, 'a'), false}, next_event}},
      {"a line one byte past it",
       "event: command\ndata: 0123456789abcdefghi\n\n" + next,
       {{"command", "0123456789", true}, next_event}},
      {"a long line with no space after the colon",
       "event: command\ndata:{\"requestId\":\"r\",\"text\":\"" + std::string(100, 't') +
           "\"}\n\n" + next,
       {{"command", "{\"requestI", true}, next_event}},
      {"data lines that join past it, the head joined too",
       "data: 0123\ndata: 4567\ndata: 89ab\ndata: cdef\ndata: ghij\ndata: k\n\n" + next,
       {{"message", "0123\n4567\n", true}, next_event}},
      {"lines after the cut line, the name after the data",
       "data: " + std::string(30, 'a') + "\ndata: b\nevent: late\nid: 1\n\n" + next,
       {{"late", std::string(10, 'a'), true}, next_event}},
      {"a name past the bound", "event: " + std::string(30, 'n') + "\n\n" + next,
       {{std::string(11, 'n'), "", true}, next_event}},
      {"a comment past the bound leaves the event whole",
       "event: command\n: " + std::string(40, 'c') + "\ndata: 1\n\n" + next,
       {{"command", "1", false}, next_event}},
      {"two cut events in a row",
       "data: " + std::string(30, 'a') + "\n\ndata: " + std::string(30, 'b') + "\n\n" + next,
       {{"message", std::string(10, 'a'), true},
        {"message", std::string(10, 'b'), true},
        next_event}},
  };
  for (const Case& c : cases) expect_any_split(c.stream, c.want, small, c.what);
}

TEST(SseParser, AnEventReadOnPastTheSkipBoundFailsTheParser) {
  // Events of at most 24 bytes of data, read on for at most 96 bytes.
  const SseLimits small{24, 10, 96};
  const std::string ready = "event: ready\n\n";
  const SseEvent ready_event{"ready", "", false};
  // Builds an event named x whose data is n bytes of 'a', long enough to be cut.
  auto cut = [](size_t n) { return "event: x\ndata: " + std::string(n, 'a') + "\n\n"; };
  struct Case {
    const char* what;
    std::string stream;
    std::vector<SseEvent> want;
    bool fed;
  };
  // With 80 bytes of data the event reads 97 bytes, one past 96. The parser fails before the blank
  // line, so the cut event and the trailing ready are both lost. Each 83-byte comment line outside
  // an event stays under 96, and the count restarts after it.
  const std::vector<Case> cases = {
      // 9 + 6 + 79 + 1 + 1 bytes: the whole event is read at the bound.
      {"an event at the bound", ready + cut(79) + ready,
       {ready_event, {"x", std::string(10, 'a'), true}, ready_event}, true},
      {"an event one byte past it", ready + cut(80) + ready, {ready_event}, false},
      {"a line with no end", ready + "data: " + std::string(200, 'b'), {ready_event}, false},
      {"data lines with no blank line",
       ready + "data: 0123456789\ndata: 0123456789\ndata: 0123456789\ndata: 0123456789\n"
               "data: 0123456789\ndata: 0123456789\n",
       {ready_event}, false},
      {"lines outside events count one by one",
       ": " + std::string(80, 'c') + "\n: " + std::string(80, 'c') + "\nid: 1\n\n\n" + ready,
       {ready_event}, true},
  };
  for (const Case& c : cases) expect_any_split(c.stream, c.want, small, c.what, c.fed);
}

TEST(SseParser, AnEventOfEightMegabytesAtTheRunsBound) {
  // 8 MiB of text is twice kMaxEventBytes, so this event must come out cut.
  const std::string text(8u << 20, 'x');
  const std::string stream =
      "event: ready\n\nevent: command\ndata: {\"type\":\"talk\",\"requestId\":\"r-1\","
      "\"text\":\"" + text + "\"}\n\nevent: command\ndata: {\"type\":\"stop\"}\n\n";
  // The head is the first kEventHeadBytes of the data, which starts after "data: ".
  const std::string head =
      ("{\"type\":\"talk\",\"requestId\":\"r-1\",\"text\":\"" + text).substr(0, kEventHeadBytes);
  const std::vector<SseEvent> want = {
      {"ready", "", false}, {"command", head, true}, {"command", "{\"type\":\"stop\"}", false}};
  // As a daemon writes it: in one piece, in chunks of a mebibyte, and in
  // reads of odd sizes that cut it near the bound and the head.
  for (size_t piece : {stream.size(), size_t{1} << 20, size_t{65521}, kEventHeadBytes + 3,
                       kMaxEventBytes - 1, kMaxEventBytes + 7}) {
    // A fresh parser for each read size, so no state carries over between sizes.
    SseParser parser;
    std::vector<SseEvent> out;
    for (size_t i = 0; i < stream.size(); i += piece)
      EXPECT_TRUE(parser.feed(std::string_view(stream).substr(i, piece), out));
    EXPECT_EQ(out, want) << "reads of " << piece;
  }
  // Data lines that only join past the bound, each well under it.
  const std::string line((1u << 20) - 1, 'y');
  // Each line is 1,048,575 bytes, under the bound. Joined, five come to 5 × 1,048,575 + 4 =
  // 5,242,879, past the bound of 4,194,304, so the fifth line cuts the event.
  std::string lines = "event: command\n";
  for (int i = 0; i < 5; ++i) lines += "data: " + line + "\n";
  lines += "\nevent: ready\n\n";
  SseParser parser;
  std::vector<SseEvent> out;
  // The whole stream goes in one feed: the cut event, then ready.
  EXPECT_TRUE(parser.feed(lines, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].cut);
  EXPECT_EQ(out[0].data, line.substr(0, kEventHeadBytes));
  EXPECT_EQ(out[1], (SseEvent{"ready", "", false}));
  // Four lines of a mebibyte joined are under the bound: whole.
  std::string four = "data: " + line + "\ndata: " + line + "\ndata: " + line + "\ndata: " + line +
                     "\n\n";
  out.clear();
  // The same parser, reset by the completed ready event. Four lines join to 4 × 1,048,575 + 3 =
  // 4,194,303, one under the bound.
  parser.feed(four, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].cut);
  EXPECT_EQ(out[0].data.size(), 4 * line.size() + 3);
}

TEST(SseParser, EventSplitAcrossChunks) {
  // A command event cut into three chunks, with a comment before it.
  const std::string wire =
      "c\r\n: keepalive\n\r\n"
      "8;x=1\r\nevent: c\r\n"
      "16\r\nommand\ndata: {\"a\":1}\n\n\r\n";
  // Chunk sizes are hex: 0xc is the 12 bytes ": keepalive\n", 8 (with an extension) is "event: c",
  // and 0x16 is the remaining 22 bytes, so the event's name is split across two chunks.
  ChunkedDecoder body(ChunkedRules::stream(0x100000));
  SseParser parser;
  std::vector<SseEvent> events;
  // The decoder gets one wire byte per call. Most calls give no data, and an empty feed adds no
  // events.
  for (char ch : wire) {
    std::string data;
    body.feed(std::string_view(&ch, 1), data);
    parser.feed(data, events);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "command");
  EXPECT_EQ(events[0].data, "{\"a\":1}");
}

}  // namespace
}  // namespace mossbank::run
