/*
 * Tests typing_profile, which gives each agent name its interrupt keys and typing kind. keys_of
 * joins the bytes of every interrupt key in order, so a double Esc compares as "\x1b\x1b". The
 * first test walks agent_profiles, so each profile row needs a line in its table. The second shows
 * that names match exactly, case and blanks included, and that any other name gets one Esc and
 * Typing::kOneLine.
 */
#include "screen/typing_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/agent_profiles.h"

namespace mossbank::screen {
namespace {

std::string keys_of(const TypingProfile& p) {
  std::string out;
  // Keys are joined in list order, so a profile whose keys were reordered would give a different
  // string.
  for (InterruptKey k : p.interrupt_keys) out += interrupt_key_bytes(k);
  return out;
}

// Each agent's keys and typing, by its exact name.
TEST(TypingProfile, EachAgentsKeysAndTyping) {
  struct Case {
    std::string name;
    std::string keys;
    Typing typing;
  };
  const Case cases[] = {
      {"claude", "\x1b", Typing::kLines},         {"cursor", "\x1b", Typing::kLines},
      {"auggie", "\x1b", Typing::kLines},         {"cn", "\x1b", Typing::kLines},
      {"kimi", "\x1b", Typing::kLines},           {"cline", "\x1b", Typing::kLines},
      {"copilot", "\x1b\x1b", Typing::kLines},    {"opencode", "\x1b\x1b", Typing::kLines},
      {"kilocode", "\x1b\x1b", Typing::kLines},   {"kilo", "\x1b\x1b", Typing::kLines},
      {"crush", "\x1b\x1b", Typing::kLines},      {"grok", "\x03", Typing::kLinesToo},
      {"codex", "\x1b", Typing::kLinesToo},       {"goose", "\x03", Typing::kOneLine},
      {"hermes", "\x03", Typing::kOneLine},       {"muse", "\x1b", Typing::kOneLine},
      {"antigravity", "\x1b", Typing::kOneLine},
  };
  for (const Case& c : cases) {
    const TypingProfile p = typing_profile(c.name);
    EXPECT_EQ(keys_of(p), c.keys) << c.name;
    EXPECT_EQ(p.typing, c.typing) << c.name;
    // is_codex must be set for the "codex" row and for no other name.
    EXPECT_EQ(p.is_codex, c.name == "codex") << c.name;
  }
  // A new agent's row comes with its line here.
  for (const AgentProfile& row : agent_profiles()) {
    bool listed = false;
    for (const Case& c : cases) listed = listed || c.name == row.name;
    EXPECT_TRUE(listed) << row.name;
  }
}

// A name without a row, a listed one in another case among them.
TEST(TypingProfile, AnyOtherNameGetsEscAndOneLine) {
  // "Claude" and "codex " differ from listed names only by case or a trailing blank, and the empty
  // name is tried too.
  for (std::string name : {"Claude", "", "codex ", "agent"}) {
    const TypingProfile p = typing_profile(name);
    EXPECT_EQ(keys_of(p), "\x1b") << name;
    EXPECT_EQ(p.typing, Typing::kOneLine) << name;
    EXPECT_FALSE(p.is_codex) << name;
  }
}

}  // namespace
}  // namespace mossbank::screen
