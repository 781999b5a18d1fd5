/*
 * Tests the slash-command helpers, all through opencode's popup rule, since no other profile has
 * one. slash_command_word takes the command word at the start of typed text. popup_command finds
 * the command named on a popup row of screen text. dialog_open spots a dialog title row ending in
 * an Esc hint. pasted_marker_pattern recognises the compact paste marker.
 */
#include "screen/slash_popups.h"

#include <gtest/gtest.h>

#include "screen/agent_profiles.h"

namespace mossbank::screen {
namespace {

// OnlyOpenCodeHasARule checks that the opencode profile carries a rule for this to dereference.
const SlashPopupRule& opencode_popup() { return *agent_profile("opencode")->slash_popup; }

TEST(SlashCommandWord, LeadingCommandOnly) {
  const struct {
    const char* text;
    std::optional<std::string> command;
  } cases[] = {
      {"/models gpt and more", "/models"}, {"/new", "/new"},           {"/new\tx", "/new"},
      {"/review-pr 12", "/review-pr"},     {"/Models", std::nullopt},  {"models", std::nullopt},
      {" /models", std::nullopt},          {"/models.", std::nullopt}, {"/", std::nullopt},
  };
  // The command must start at the first byte, be lowercase, and end at a space, a tab or the end
  // of the text. Hyphens may sit inside it, but a leading blank, a trailing '.' or a lone "/"
  // gives nothing.
  for (const auto& c : cases) EXPECT_EQ(slash_command_word(c.text), c.command) << c.text;
}

TEST(SlashPopups, OnlyOpenCodeHasARule) {
  for (const AgentProfile& row : agent_profiles()) {
    EXPECT_EQ(row.slash_popup != nullptr, row.name == "opencode") << row.name;
  }
}

TEST(SlashPopups, OpenCodesPopupRow) {
  const struct {
    std::string screen;
    std::optional<std::string> command;
  } cases[] = {
      {"┃ /models  Switch model", "/models"},
      {"┃ /models Switch model", std::nullopt},
      {"┃ /models  ", std::nullopt},
      {"  ┃ /models  Switch model", "/models"},  // drawn indented, as the box under it
      {"\t┃ /new        New session      ┃", "/new"},
      {"   ┃  /new", std::nullopt},               // the box itself: two blanks after the bar
      {"   ┃  /new  New session", std::nullopt},
      {"x ┃ /new  New session", std::nullopt},
      {"\x1b[7m┃ /models\x1b[0m  Switch model", "/models"},                // styling removed first
      {"header\r\n┃ /new  New session\n┃ /models  Switch model", "/new"},  // the first row wins
      {"┃ /exit  x\n", "/exit"},
      {"\x1b]0;title\x07┃ /new  x", std::nullopt},  // an OSC string is not styling
      {"", std::nullopt},
  };
  // A popup row is the bar, one space, the command, at least two blanks, then text. Leading
  // whitespace is allowed, but other text before the bar is not. Styling escapes are removed
  // before matching, while an OSC title string blocks the match. When several rows match, the
  // first row of the screen wins.
  for (const auto& c : cases)
    EXPECT_EQ(popup_command(opencode_popup(), c.screen), c.command) << c.screen;
}

TEST(DialogOpen, DialogTitleRows) {
  const struct {
    const char* screen;
    bool open;
  } cases[] = {
      {"body\n   Select model   esc  \nmore", true},
      {"Themes                        esc", true},
      {"\x1b[1;31mThemes\x1b[0m   esc\r\n", true},
      {"Select model  esc", false},
      {"Select model   escape", false},
      {"      Help                esc/enter", true},
      {"Help   enter", false},
      {"Help   esc/", false},
      {"", false},
  };
  // A title row needs three or more blanks before an "esc" or "esc/enter" that ends it, apart from
  // trailing blanks. Two blanks, "escape", "enter" or a bare "esc/" are not enough, and styling
  // around the title does not get in the way.
  for (const auto& c : cases)
    EXPECT_EQ(dialog_open(opencode_popup(), c.screen), c.open) << c.screen;
}

TEST(InputPatterns, PasteMarker) {
  // Only the form without spaces matches, with or without the "+N lines" part; the spaced wording
  // is rejected.
  EXPECT_TRUE(pasted_marker_pattern.is_match("[Pastedtext#3+12lines]"));
  EXPECT_TRUE(pasted_marker_pattern.is_match("[Pastedtext#1]"));
  EXPECT_FALSE(pasted_marker_pattern.is_match("[Pasted text #1]"));
}

}  // namespace
}  // namespace mossbank::screen
