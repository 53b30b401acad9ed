/*
 * Checks the two ways terminal text is made harmless. Printable swaps each control character,
 * bidirectional formatting character and broken UTF-8 byte for U+FFFD. Quote wraps text in double
 * quotes with C-style escapes. Each table row pairs an input with the exact expected output.
 */
#include "term/text.hpp"

#include <gtest/gtest.h>

namespace sorvane::term {
namespace {

TEST(PrintableTest, ControlCharactersAndBrokenUTF8BecomeReplacementCharacters) {
  // Broken UTF-8 costs one U+FFFD per byte, not per sequence: the truncated three-byte character
  // gives two and the encoded surrogate gives three. Only the embedding, override and isolate
  // controls are replaced; their code-point neighbours, the right-to-left mark included, pass
  // through.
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
      {"\u202Aembed\u202B \u202Cpop \u202Dleft\u202E right", "\uFFFDembed\uFFFD \uFFFDpop \uFFFDleft\uFFFD right"},
      {"\u2066isolates\u2067\u2068\u2069", "\uFFFDisolates\uFFFD\uFFFD\uFFFD"},
      {"neighbours \u2029\u202F\u2065\u206A \u200F", "neighbours \u2029\u202F\u2065\u206A \u200F"},
  };
  for (const auto& c : cases) {
    // The rows share one EXPECT_EQ, so the trace names the input that failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Printable(c.in), c.want);
  }
}

// A text kept on one line (a table row, a header, an input line) loses its
// line breaks too, by the same rule; everything else is cleaned as above.
TEST(PrintableTest, OneLineTextsReplaceLineBreaksAndTabs) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain text", "plain text"},
      {"line\nbreak\ttab\r", "line\uFFFDbreak\uFFFDtab\uFFFD"},
      {"\x1b]0;HACKED\a\x1b[2J", "\uFFFD]0;HACKED\uFFFD\uFFFD[2J"},
      {"中文 📖 é \u202E", "中文 📖 é \uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Printable(c.in, Breaks::kReplace), c.want);
  }
}

TEST(QuoteTest, ControlCharactersAndBrokenUTF8AreEscaped) {
  // Quote keeps valid non-ASCII text. It writes each control byte, broken byte and bidirectional
  // control as \x escapes of its UTF-8 bytes, so a hidden U+202E inside a file name shows up as
  // its three bytes.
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
      {"gnp.\u202Eexe", R"("gnp.\xe2\x80\xaeexe")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

}  // namespace
}  // namespace sorvane::term
