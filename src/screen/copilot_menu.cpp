// Copilot's screens: numbered lists in its frame with a "❯" or "›" cursor,
// none while its ">" prompt shows below them.
#include "screen/agent_readers.h"
#include "screen/row_shapes.h"

namespace mossbank::screen {

namespace {

std::optional<Menu> read_framed_list(std::span<const TrimmedRow> rows) {
  std::optional<MarkedBlock> marked = read_marked_block(rows, U"❯›");
  if (!marked) return std::nullopt;
  const auto& [block, selected] = *marked;
  for (size_t r = block.last_row + 1; r < rows.size(); ++r) {
    // A ">" prompt below the list: the list is transcript.
    if (is_prompt_row(rows[r].trimmed, U">")) return std::nullopt;
  }

  FrameRules rules;
  rules.max_blank_run = 1;
  auto [title, title_row] = frame_rows(rows, block.first_row, rules);
  PartialMenu partial =
      numbered_block_menu(block, selected, std::move(title), title_row, NavigationKind::arrows);
  partial.esc = has_esc_hint(join_row_texts(rows, block.last_row));
  for (const MenuOption& option : partial.options) {
    if (option.key == "esc") partial.esc = true;
  }
  return finish_menu(std::move(partial), rows);
}

constexpr Layout kCopilotLayouts[] = {{"framed list", by_rows<read_framed_list>}};

}  // namespace

constinit const MenuLayouts copilot_menus{nullptr, kCopilotLayouts};

}  // namespace mossbank::screen
