#include "screen/row_shapes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mossbank::screen {
namespace {

using Rows = std::vector<std::string>;

TEST(RowShapes, RulesPromptsAndMarkers) {
  EXPECT_TRUE(is_rule_row("────────"));
  EXPECT_TRUE(is_rule_row("━━━━━━━━━━ title"));
  EXPECT_FALSE(is_rule_row("───────"));
  EXPECT_FALSE(is_rule_row(" ────────"));
  EXPECT_TRUE(is_shell_mode_row("! ls"));
  EXPECT_TRUE(is_shell_mode_row("!"));
  EXPECT_FALSE(is_shell_mode_row("!ls"));
  EXPECT_TRUE(is_prompt_marker_row("  › x"));
  EXPECT_TRUE(is_prompt_marker_row("▶"));
  EXPECT_FALSE(is_prompt_marker_row("> x"));

  EXPECT_EQ(find_prompt_row(Rows{"──────────", "❯ "}, false), 1u);
  EXPECT_EQ(find_prompt_row(Rows{"❯ "}, false), std::nullopt);
  EXPECT_EQ(find_prompt_row(Rows{"──────────", " ❯ x"}, false), std::nullopt);  // not in column 0
  EXPECT_EQ(find_prompt_row(Rows{"──────────", "! ls"}, false), std::nullopt);
  EXPECT_EQ(find_prompt_row(Rows{"──────────", "! ls"}, true), 1u);
  // The lowest prompt wins.
  EXPECT_EQ(find_prompt_row(Rows{"──────────", "❯ old", "──────────", "❯\u00a0new"}, false), 3u);
}

}  // namespace
}  // namespace mossbank::screen
