/*
 * Tests the column measure used for terminal layout. Width counts the columns a string takes; it
 * skips escape sequences and zero-width marks and gives each broken UTF-8 byte one column. Cut and
 * Wrap shape text to a column budget by that same measure. The Wrap test also re-measures every
 * line it produces. A seeded random test feeds dense byte soup through all three functions to
 * catch out-of-range reads.
 */
#include "term/width.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sorvane::term {
namespace {

// One named Width expectation; the name goes to SCOPED_TRACE.
struct WidthCase {
  const char* name;
  std::string text;
  int width;
};

TEST(WidthTest, CountsTerminalColumns) {
  // An emoji presentation selector widens the text pictograph before it to two columns but adds
  // nothing after a letter, after a wide emoji or alone, so ⚙️🗺️✉️ makes 6. An unfinished CSI or
  // OSC hides the rest of the text. A lone ESC, or one before a non-sequence byte, adds nothing.
  // Each invalid byte counts one column: the encoded surrogate is 3 and the code point above
  // U+10FFFF is 4.
  const WidthCase cases[] = {
      {"empty", "", 0},
      {"ascii", "Sorvane 1.0", 11},
      {"CJK", "中文", 4},
      {"fullwidth latin", "ＡＢ", 4},
      {"emoji presentation", "📖📁", 4},
      {"hourglass", "⌛", 2},
      {"text-presentation pictographs take one column, as terminals advance", "🏷⚙", 2},
      {"combining acute", "e\u0301", 1},
      {"zero width space and joiner", "a\u200bb\u200d", 2},
      {"emoji presentation selector widens a text pictograph", "\u2699\ufe0f🗺️✉️", 6},
      {"text presentation selector", "\u2709\ufe0e", 1},
      {"emoji presentation selector after a letter or a wide emoji", "a\ufe0f📖\ufe0f", 3},
      {"lone emoji presentation selector", "\ufe0f", 0},
      {"controls", "a\tb\nc\r\a", 3},
      {"SGR", "\x1b[1;31mred\x1b[0m", 3},
      {"CSI with intermediate", "\x1b[?25lx\x1b[?25h", 1},
      {"OSC hyperlink ended by ST", "\x1b]8;;https://example.org\x1b\\link\x1b]8;;\x1b\\", 4},
      {"OSC title ended by BEL", "\x1b]0;title\ax", 1},
      {"two-byte escape",
       "\x1b"
       "7ab\x1b"
       "8",
       2},
      {"charset designation", "\x1b(Bab", 2},
      {"lone ESC at the end", "ab\x1b", 2},
      {"unterminated CSI", "ab\x1b[12", 2},
      {"unterminated OSC swallows the rest", "ab\x1b]0;never ended", 2},
      {"ESC before a non-sequence byte",
       "\x1b\x01"
       "ab",
       2},
      {"invalid lead bytes", "\xff\xfe", 2},
      {"continuation byte alone", "a\x80", 2},
      {"truncated CJK", "\xe4\xb8", 2},
      {"overlong slash", "\xc0\xaf", 2},
      {"surrogate half", "\xed\xa0\x80", 3},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 4},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Width(c.text), c.width);
  }
}

TEST(WidthTest, MaxLineWidthTakesTheWidestLine) {
  // The widest line wins, 6 for 中文字 against 2 for ab; an empty text has width 0.
  EXPECT_EQ(MaxLineWidth("ab\n中文字\n"), 6);
  EXPECT_EQ(MaxLineWidth(""), 0);
}

// Input, column budget and expected result, shared by the Cut and Wrap tables.
struct ShapeCase {
  const char* name;
  std::string text;
  int columns;
  std::string want;
};

TEST(CutTest, KeepsAtMostTheColumnsAndEveryEscape) {
  // Cut stops at the first character that would overflow and drops every visible character after
  // it, a trailing combining mark included. Escapes are kept whole wherever they sit, so the
  // closing reset after the cut survives. A zero or negative budget gives an empty string.
  const ShapeCase cases[] = {
      {"ascii", "abcdef", 3, "abc"},
      {"fits", "abc", 5, "abc"},
      {"zero", "abc", 0, ""},
      {"negative", "abc", -1, ""},
      {"wide char straddling the limit is dropped", "中文字", 3, "中"},
      {"closing reset survives", "\x1b[1mabcdef\x1b[0m", 3, "\x1b[1mabc\x1b[0m"},
      {"combining mark stays with its letter", "e\u0301x", 1, "e\u0301"},
      {"nothing after the first dropped character", "abc\u0301", 2, "ab"},
      {"invalid bytes are columns", "\xff\xfe\xfd", 2, "\xff\xfe"},
      {"escape is never split", "ab\x1b[38;5;12mcd", 3, "ab\x1b[38;5;12mc"},
      {"emoji with its selector is one wide character", "a✉️b", 2, "a"},
      {"emoji with its selector fits whole", "a✉️b", 3, "a✉️"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cut(c.text, c.columns), c.want);
  }
}

TEST(WrapTest, BreaksAtBlanksAndHardBreaksLongWords) {
  // Blanks at a break vanish; inner and leading blanks stay unless the first word then no longer
  // fits. A word longer than the width is hard-broken on lines of its own. A character wider than
  // the width still gets a line, and width 0 leaves the text untouched.
  const ShapeCase cases[] = {
      {"word wrap", "the quick brown fox", 10, "the quick\nbrown fox"},
      {"blank run at a break is dropped", "a  b", 3, "a\nb"},
      {"blank run inside a line stays", "a  b", 4, "a  b"},
      {"long word alone", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"long word starts a line of its own", "see https://example.org/long", 10, "see\nhttps://ex\nample.org/\nlong"},
      {"existing breaks stay", "line one\n\nline two", 20, "line one\n\nline two"},
      {"wide characters", "中文中文中", 4, "中文\n中文\n中"},
      {"odd width with wide characters", "中文中", 3, "中\n文\n中"},
      {"a character wider than the width still gets a line", "中文", 1, "中\n文"},
      {"indentation stays", "  indented text", 10, "  indented\ntext"},
      {"indentation goes when the first word needs the room", "   abcd", 5, "abcd"},
      {"trailing blanks kept as far as they fit", "trailing   ", 10, "trailing  "},
      {"escapes take no room", "\x1b[1mbold words\x1b[0m", 5, "\x1b[1mbold\nwords\x1b[0m"},
      {"combining marks stay with their letter", "e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301\ne\u0301"},
      {"no width", "x y", 0, "x y"},
      {"emoji with its selector stays whole", "🗺️🗺️🗺️", 4, "🗺️🗺️\n🗺️"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Wrap(c.text, c.columns);
    EXPECT_EQ(got, c.want);
    // Below two columns the per-line bound cannot hold: a wide character alone exceeds one column,
    // and zero means no wrapping at all.
    if (c.columns < 2) continue;
    // Walks the text between line breaks. Letting start equal size means the last segment, even an
    // empty one after a trailing break, is measured; then start becomes size + 1 and the loop
    // ends.
    for (std::size_t start = 0; start <= got.size();) {
      std::size_t end = got.find('\n', start);
      if (end == std::string::npos) end = got.size();
      EXPECT_LE(Width(std::string_view(got).substr(start, end - start)), c.columns);
      start = end + 1;
    }
  }
}

// Random bytes, dense in ESC, blanks, line breaks and UTF-8 lead bytes, must
// never make the scanners read past the text (the sanitizers watch).
TEST(WidthTest, ArbitraryBytesAreSafe) {
  const unsigned char alphabet[] = {0x1b, '[',  ']',  '\\', '\a', ' ', '\n', 'a',  'm',  0x80, 0xbf, 0xc3,
                                    0xe4, 0xf0, 0xf4, 0xff, '9',  ';', 0x9f, 0xa9, 0xb8, 0xed, 0xc0, 'P'};
  // A fixed seed makes the 3000 random texts the same on every run.
  std::uint32_t seed = 12345;
  // A linear congruential step; the low bits of such a generator cycle quickly, so the shift drops
  // them.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const auto length = next() % 24;
    for (std::uint32_t i = 0; i < length; ++i) text += static_cast<char>(alphabet[next() % sizeof alphabet]);
    const int columns = static_cast<int>(next() % 8);
    // Cut must never exceed its budget nor measure wider than the text it came from; Wrap's result
    // is discarded because only reading within bounds is checked for it.
    EXPECT_LE(Width(Cut(text, columns)), columns);
    EXPECT_GE(Width(text), Width(Cut(text, columns)));
    (void)Wrap(text, columns);
  }
}

}  // namespace
}  // namespace sorvane::term
