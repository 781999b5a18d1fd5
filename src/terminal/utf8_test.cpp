#include "terminal/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace mossbank::term {
namespace {

// The terminal's decoder and repair have fast paths of their own; they must
// accept and replace exactly what base's rules do. Every lead and second
// byte, with later bytes at the edges of the continuation range.
TEST(Utf8, DecoderAndRepairAgreeWithBaseRules) {
  const uint8_t later[] = {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0};
  for (uint32_t b0 = 0; b0 < 256; ++b0) {
    for (uint32_t b1 = 0; b1 < 256; ++b1) {
      for (uint8_t b2 : later) {
        for (uint8_t b3 : later) {
          const std::string bytes{static_cast<char>(b0), static_cast<char>(b1),
                                  static_cast<char>(b2), static_cast<char>(b3), 'x'};
          const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
          const uint8_t* q = p;
          const uint32_t cp = decode_utf8(q, p + bytes.size());
          const size_t valid = utf8_sequence_length(bytes);
          if (valid == 0) {
            ASSERT_EQ(cp, kReplacement) << b0 << " " << b1;
          } else {
            ASSERT_EQ(static_cast<size_t>(q - p), valid) << b0 << " " << b1;
            ASSERT_TRUE(cp != kReplacement || bytes.compare(0, 3, "\xEF\xBF\xBD") == 0)
                << b0 << " " << b1;
          }
          Utf8Repair repair;
          ASSERT_EQ(repair.feed(bytes), utf8_lossy(bytes)) << b0 << " " << b1 << " " << int{b2};
        }
      }
    }
  }
}

// The repair skips ASCII a word at a time: a sequence (valid, invalid, or
// cut by the end of a read) at every offset of a long ASCII run, so that it
// falls at each place in a word and across word edges.
TEST(Utf8, RepairFindsSequencesAtEveryOffsetOfAnAsciiRun) {
  const std::string sequences[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                                   "\xFF",     "\xC3",         "\xE4\xB8",         "\xED\xA0\x80"};
  for (const std::string& sequence : sequences) {
    for (size_t offset = 0; offset < 24; ++offset) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{17}}) {
        const std::string bytes = std::string(offset, 'a') + sequence + std::string(after, 'b');
        Utf8Repair whole;
        const std::string got(whole.feed(bytes));
        const std::string carried(whole.carried());
        // A valid start cut by the end of the bytes waits for the next read.
        const bool cut = after == 0 && (sequence == "\xC3" || sequence == "\xE4\xB8");
        EXPECT_EQ(got, cut ? std::string(offset, 'a') : utf8_lossy(bytes))
            << offset << " " << after;
        EXPECT_EQ(carried, cut ? sequence : "") << offset << " " << after;
        // Split anywhere, the two reads give what one read gives.
        for (size_t at = 0; at <= bytes.size(); ++at) {
          Utf8Repair split;
          std::string two(split.feed(std::string_view(bytes).substr(0, at)));
          two += split.feed(std::string_view(bytes).substr(at));
          ASSERT_EQ(two, got) << offset << " " << after << " " << at;
          ASSERT_EQ(split.carried(), carried) << offset << " " << after << " " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mossbank::term
