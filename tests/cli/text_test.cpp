/*
 * Checks two text helpers case by case: Printable, which swaps control characters and broken UTF-8
 * for U+FFFD, and Quote, which wraps text in double quotes and escapes them instead.
 */
#include "cli/text.hpp"

#include <gtest/gtest.h>

namespace sorvane::cli {
namespace {

// Invalid UTF-8 is replaced one byte at a time: the cut sequence \xe4\xb8 gives two U+FFFD and the
// surrogate's three bytes give three. The valid two-byte C1 character gives only one.
TEST(PrintableTest, ControlCharactersAndBrokenUTF8BecomeReplacementCharacters) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain text", "plain text"},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {"\x1b[2Jcleared", "\uFFFD[2Jcleared"},
      {"bell\a\r", "bell\uFFFD\uFFFD"},
      {"del\x7f", "del\uFFFD"},
      {"c1 \xc2\x9b", "c1 \uFFFD"},
      {"中文 📖 é", "中文 📖 é"},
      {"bad \xff\xfe end", "bad \uFFFD\uFFFD end"},
      {"cut \xe4\xb8", "cut \uFFFD\uFFFD"},
      {"overlong \xc0\xaf", "overlong \uFFFD\uFFFD"},
      {"surrogate \xed\xa0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Printable(c.in), c.want);
  }
}

// Quote writes bad bytes and C1 characters byte by byte in \xHH form, and keeps newline and tab as
// \n and \t.
TEST(QuoteTest, ControlCharactersAndBrokenUTF8AreEscaped) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
      {"\x1b[2J", R"("\x1b[2J")"},
      {"c1 \xc2\x9b del \x7f", R"("c1 \xc2\x9b del \x7f")"},
      {"中文 📖", R"("中文 📖")"},
      {"bad \xff cut \xe4\xb8", R"("bad \xff cut \xe4\xb8")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

}  // namespace
}  // namespace sorvane::cli
