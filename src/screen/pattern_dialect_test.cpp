/*
 * Tests translate_dialect and splice_js_classes. It checks that the splicer replaces only the two
 * exact tokens and that the translator rejects each construct outside the dialect with EINVAL and
 * a message naming the fault. It also checks that class size, nesting depth and the number of set
 * operations are capped, and that patterns held as ScreenPattern constants keep their written
 * group numbers and literal punctuation.
 */
#include "screen/pattern_dialect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "screen/screen_pattern.h"

namespace mossbank::screen {
namespace {

// Counted repetitions such as {3} or {2,} stay untouched, even right after a replaced token.
// Near-misses such as {js_other} and the unclosed {js_space also stay verbatim. The empty template
// gives the empty string.
TEST(SpliceJsClasses, ReplacesOnlyTheTwoTokens) {
  EXPECT_EQ(splice_js_classes("^{js_space}{2,}x"), "^" + std::string(js_space) + "{2,}x");
  EXPECT_EQ(splice_js_classes("{js_nonspace}+"), std::string(js_nonspace) + "+");
  EXPECT_EQ(splice_js_classes("a{3}{js_other}{js_space"), "a{3}{js_other}{js_space");
  EXPECT_EQ(splice_js_classes(""), "");
}

// Each case pairs a pattern with a fragment that must appear in the error text, so the message can
// also carry its offset.
TEST(TranslateDialect, RejectsWhatTheDialectDoesNotHave) {
  struct Case {
    const char* pattern;
    const char* error;
  };
  // Look-ahead, look-behind and (?R) all share one message; \0 is reported as a back-reference,
  // and a stray 0xFF byte as not UTF-8.
  const Case cases[] = {
      {"(a", "an unclosed group"},
      {"a)", "an unopened group"},
      {"a(?=b)", "an unsupported group or flag"},
      {"(?<=a)b", "an unsupported group or flag"},
      {"(?<!a)b", "an unsupported group or flag"},
      {"(a)\\1", "back-references"},
      {"\\0", "back-references"},
      {"\\K", "an unknown escape"},
      {"\\Z", "an unknown escape"},
      {"\\h", "an unknown escape"},
      {"[\\b]", "an unknown escape in a class"},
      {"*a", "a repetition without an expression"},
      {"a|*", "a repetition without an expression"},
      {"(?i)*", "a repetition without an expression"},
      {"a{2", "an unclosed counted repetition"},
      {"a{x}", "a bad counted repetition"},
      {"a{3,2}", "maximum is below its minimum"},
      {"a{70000}", "above 65535"},
      {"[abc", "an unclosed class"},
      {"[z-a]", "a bad class range"},
      {"[a-\\d]", "a bad class range"},
      {"\\x{110000}", "not a Unicode scalar value"},
      {"\\u{d800}", "not a Unicode scalar value"},
      {"\\x4", "a bad hexadecimal escape"},
      {"\\u{}", "a bad hexadecimal escape"},
      {"(?)", "an empty flag group"},
      {"(?i-)", "an unfinished"},
      {"(?--i)", "a repeated flag negation"},
      {"(?R)", "an unsupported group or flag"},
      {"(?P<1a>x)", "a bad group name"},
      {"\\", "a pattern ending in a backslash"},
      {"\\é", "an escaped non-ASCII character"},
      {"\\p", "a bad Unicode class"},
      {"a\xff", "not UTF-8"},
  };
  // ASSERT_FALSE leaves the test at the first accepted pattern and names it, so the status checks
  // below only ever read a failed result.
  for (const Case& c : cases) {
    Result<std::string> result = translate_dialect(c.pattern);
    ASSERT_FALSE(result.ok()) << c.pattern;
    EXPECT_EQ(result.status().code, EINVAL);
    EXPECT_NE(result.status().text.find(c.error), std::string::npos)
        << c.pattern << ": " << result.status().text;
  }
}

TEST(TranslateDialect, BoundsHostileClasses) {
  // Each symmetric difference with a property spells both sides twice.
  std::string doubling = "[\\pL";
  // With 40 operands the spelled-out text would double 40 times, so the translator must stop with
  // "too large" instead of building it.
  for (int k = 0; k < 40; ++k) doubling += "~~\\p{Greek}";
  doubling += "]";
  auto result = translate_dialect(doubling);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.status().text.find("too large"), std::string::npos);

  // 200 brackets nested around one literal must hit the depth limit.
  std::string deep(200, '[');
  deep += "a" + std::string(200, ']');
  result = translate_dialect(deep);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.status().text.find("nested too deeply"), std::string::npos);

  // A flat chain of 100 intersections has no nesting and no doubling, so it isolates the separate
  // cap on the number of set operations.
  std::string chain = "[a";
  for (int k = 0; k < 100; ++k) chain += "&&a";
  result = translate_dialect(chain + "]");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.status().text.find("too many set operations"), std::string::npos);
}

TEST(TranslateDialect, KeepsGroupNumbersAndLiterals) {
  // Only the written groups capture; everything the translation adds is
  // non-capturing.
  static constinit const ScreenPattern many{
      "(?i)\\b(a)(?:b)(?P<n>c)\\s(?-u:\\b)(d)[\\w--\\d](e)?\\W\\B$"};
  // Four groups: (a), the named (?P<n>c), (d) and (e); (?:b) does not count.
  EXPECT_EQ(many.group_count(), 4u);
  // In "ABC D_!", (?i) lets a, c and d match A, C and D, and \s takes the space. [\w--\d] takes
  // "_", (e)? matches nothing, \W takes "!", and \B holds at the end because "!" and the text edge
  // are both non-\w.
  std::optional<Match> m = many.find("ABC D_!");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "A");
  EXPECT_EQ(m->group(2), "C");
  EXPECT_EQ(m->group(3), "D");
  EXPECT_FALSE(m->group(4));

  // Characters that PCRE2 would read as syntax are plain in the output.
  auto out = translate_dialect("#a b\\-\\&\\~\\#\\ \\/");
  // The translation must succeed; the constant below then matches the same characters with their
  // backslashes dropped.
  ASSERT_TRUE(out.ok()) << out.status().text;
  static constinit const ScreenPattern punctuation{"^#a b\\-\\&\\~\\#\\ \\/$"};
  EXPECT_TRUE(punctuation.is_match("#a b-&~# /"));
}

}  // namespace
}  // namespace mossbank::screen
