/*
 * Gives each code point a terminal cell width of 0, 1 or 2. Code points below 0x10000 read a
 * 64K-byte table built on first use; the rest are looked up in two range lists, zero-width first,
 * then wide, else 1.
 */
#include "terminal/widths.h"

#include <array>
#include <iterator>

#include "base/code_ranges.h"
#include "terminal/sequences.h"

namespace mossbank::term {

namespace {

// Inclusive ranges, sorted.
constexpr CodeRange kBmpZeroWidth[] = {
#include "terminal/widths_bmp_zero.inc"
};
constexpr CodeRange kBmpWide[] = {
#include "terminal/widths_bmp_wide.inc"
};
constexpr CodeRange kSuppZeroWidth[] = {
#include "terminal/widths_supp_zero.inc"
};
constexpr CodeRange kSuppWide[] = {
#include "terminal/widths_supp_wide.inc"
};

static_assert(std::size(kBmpZeroWidth) == 214 && std::size(kBmpWide) == 61 &&
              std::size(kSuppZeroWidth) == 117 && std::size(kSuppWide) == 53);

// The BMP lists are only walked into the table, so only the searched lists need this check.
static_assert(sorted_and_apart(kSuppZeroWidth) && sorted_and_apart(kSuppWide),
              "the searched ranges must be sorted and apart");

std::array<uint8_t, 0x10000> build_bmp_table() {
  std::array<uint8_t, 0x10000> table;
  table.fill(1);
  for (uint32_t c = 0; c <= 0x1F; ++c) table[c] = 0;
  for (uint32_t c = ctl::DEL; c <= 0x9F; ++c) table[c] = 0;  // DEL and C1
  for (const CodeRange& r : kBmpZeroWidth)
    for (uint32_t c = r.first; c <= r.last; ++c) table[c] = 0;
  // Wide ranges are written after zero-width ones, so a code point in both gets 2.
  for (const CodeRange& r : kBmpWide)
    for (uint32_t c = r.first; c <= r.last; ++c) table[c] = 2;
  return table;
}

}  // namespace

const uint8_t* bmp_width_table() {
  // The function-local static is built once, on the first call, with thread-safe initialisation.
  static const std::array<uint8_t, 0x10000> table = build_bmp_table();
  return table.data();
}

uint32_t supplementary_width(uint32_t cp) {
  if (in_code_ranges(kSuppZeroWidth, cp)) return 0;
  if (in_code_ranges(kSuppWide, cp)) return 2;
  return 1;
}

}  // namespace mossbank::term
