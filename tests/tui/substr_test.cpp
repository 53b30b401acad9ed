/*
 * Tests the width-aware string helpers. Substr cuts a string to n terminal columns and ends the
 * cut with a one-column ellipsis. Chars splits a string into code points without losing any bytes.
 */
#include "tui/utils/substr.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::tui::utils {
namespace {

TEST(SubstrTest, CutsToTheWidthWithAnEllipsis) {
  struct Case {
    std::string text;
    int n;
    std::string want;
  };
  // An n of zero or less leaves the text untouched, and the ellipsis counts toward n. So "abcdef"
  // at 4 keeps three letters plus "…", and a wide character that cannot fit beside the ellipsis is
  // dropped whole.
  const Case cases[] = {
      {"abcdef", 4, "abc…"},
      {"abc", 3, "abc"},
      {"abc", 0, "abc"},
      {"abc", -2, "abc"},
      {"", 5, ""},
      {"ab", 1, "…"},
      {"日本", 1, "…"},
      // k = 4 characters are 8 columns; characters go until 4 columns remain.
      {"日本語の", 5, "日本…"},
      {"a日b", 3, "a…"},
      {"éèêë", 3, "éè…"},
      // Escape sequences take no room.
      {"\x1b[1mabc\x1b[0m", 3, "\x1b[1mabc\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.n));
    EXPECT_EQ(Substr(c.text, c.n), c.want);
  }
}

TEST(SubstrTest, CharsSplitCodePointsAndKeepInvalidBytes) {
  // "\xff" is not valid UTF-8 but still comes out as a one-byte character, so joining the pieces
  // gives back the exact input.
  const std::string text = "aé日\xff🙂";
  const auto chars = Chars(text);
  ASSERT_EQ(chars.size(), 5u);
  EXPECT_EQ(chars[1], "é");
  EXPECT_EQ(chars[2], "日");
  EXPECT_EQ(chars[3], "\xff");
  EXPECT_EQ(chars[4], "🙂");
  std::string joined;
  for (auto c : chars) joined += c;
  EXPECT_EQ(joined, text);
  EXPECT_EQ(CharCount(text), 5);
  EXPECT_EQ(CharCount(""), 0);
}

}  // namespace
}  // namespace sorvane::tui::utils
