// The generic terminal reader.
//
// read_terminal reads a menu from plain screen text without knowing the
// agent: a list of options with a cursor marker ("❯", "›" or "▶") before the
// chosen one, the question above it, hints below it (an "esc to cancel"
// says Esc cancels), and possibly a box drawn on its right whose text is the
// menu's question. It is what every agent without a reader of its own gets.
// The rows it tells apart (rules, prompt rows, box edges) are those of
// row_shapes.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/menu.h"

namespace mossbank::screen {

// A row of a box beside a menu: its text without side bars, and its row.
struct BoxRow {
  std::string text;
  size_t index = 0;
};
// Adds the row to `boxes` unless it is the box's top, bottom or a divider.
void box_rows(std::vector<BoxRow>& boxes, size_t index, std::string_view text);

// The generic menu reader, on plain screen text.
std::optional<Menu> read_terminal(std::string_view screen);

}  // namespace mossbank::screen
