/*
 * Tests Style, a value built with chained setters and drawn with Render. Render lays out text with
 * padding, width, alignment and a border, and adds escape codes only when the ColorProfile has
 * colour. kBox is const, so each chained setter returns a new style and the tests can build many
 * variants from it.
 */
#include "term/style.hpp"

#include <gtest/gtest.h>

#include <string>

#include "term/border.hpp"

namespace sorvane::term {
namespace {

// Padding(0, 1) adds no rows above or below and one blank column on each side, as the boxes below
// show.
const Style kBox = Style().Border(kRoundedBorder).Padding(0, 1);

TEST(StyleTest, RoundedBoxWithPadding) {
  // The box follows the text's display width: 12 columns of text plus 2 of padding give 14 dashes.
  EXPECT_EQ(kBox.Bold().Render("Added in 3ms", ColorProfile::kNone),
            "╭──────────────╮\n"
            "│ Added in 3ms │\n"
            "╰──────────────╯");
  EXPECT_EQ(kBox.Render("two\nlines here", ColorProfile::kNone),
            "╭────────────╮\n"
            "│ two        │\n"
            "│ lines here │\n"
            "╰────────────╯");
  // Empty text still gives one line, 2 columns wide from the padding alone.
  EXPECT_EQ(kBox.Render("", ColorProfile::kNone),
            "╭──╮\n"
            "│  │\n"
            "╰──╯");
  // The emoji and each CJK character take two columns, so 7 columns of text plus 2 of padding give
  // 9 dashes.
  EXPECT_EQ(kBox.Render("📖 中文", ColorProfile::kNone),
            "╭─────────╮\n"
            "│ 📖 中文 │\n"
            "╰─────────╯");
}

TEST(StyleTest, ColoursAndAttributesOnlyWhenTheProfileHasThem) {
  const Style success = kBox.Bold().Foreground(2);
  EXPECT_EQ(success.Render("Added in 3ms", ColorProfile::kANSI),
            "╭──────────────╮\n"
            "│ \x1b[1m\x1b[32mAdded in 3ms\x1b[0m │\n"
            "╰──────────────╯");
  EXPECT_EQ(success.Render("Added in 3ms", ColorProfile::kNone), kBox.Render("Added in 3ms", ColorProfile::kNone));

  struct Case {
    Style style;
    std::string want;
  };
  // Only colours 0 to 15 are drawn: 0 to 7 become codes 30 to 37, and 8 to 15 become 90 to 97, so
  // 9 gives 91. Colours 16 and -1 produce no code at all.
  const Case cases[] = {
      {Style().Foreground(9), "\x1b[91mx\x1b[0m"},
      {Style().Foreground(0), "\x1b[30mx\x1b[0m"},
      {Style().Foreground(15), "\x1b[97mx\x1b[0m"},
      {Style().Foreground(16), "x"},
      {Style().Foreground(-1), "x"},
      {Style().Underline().Reverse(), "\x1b[4m\x1b[7mx\x1b[0m"},
      {Style().Bold().Bold(false), "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.style.Render("x", ColorProfile::kANSI), c.want);
    EXPECT_EQ(c.style.Render("x", ColorProfile::kNone), "x");
  }
  // Each line is closed on its own, so a cut or a border never carries the
  // colour further; padding stays unstyled.
  EXPECT_EQ(Style().Bold().Padding(0, 1).Render("a\nb", ColorProfile::kANSI), " \x1b[1ma\x1b[0m \n \x1b[1mb\x1b[0m ");
  // The border has its own colour, opened and closed around each border piece, so the text and
  // padding between the pieces stay plain.
  EXPECT_EQ(kBox.BorderForeground(5).Render("x", ColorProfile::kANSI),
            "\x1b[35m╭───╮\x1b[0m\n"
            "\x1b[35m│\x1b[0m x \x1b[35m│\x1b[0m\n"
            "\x1b[35m╰───╯\x1b[0m");
}

TEST(StyleTest, WidthWrapsInsideThePaddingAndAligns) {
  struct Case {
    const char* name;
    Style style;
    std::string text;
    std::string want;
  };
  // Width is the total including padding. Width(10) with one blank on each side leaves 8 for text,
  // so "abc defgh" (9 columns) breaks at the blank, and so does "defgh ijk".
  const Case cases[] = {
      {"left", Style().Width(10).Padding(0, 1), "abc defgh ijk", " abc      \n defgh    \n ijk      "},
      {"right", Style().Width(10).Padding(0, 1).Align(Alignment::kRight), "abc defgh ijk",
       "      abc \n    defgh \n      ijk "},
      {"centre puts the odd column right", Style().Width(7).Align(Alignment::kCenter), "ab", "  ab   "},
      {"alignment without width uses the widest line", Style().Align(Alignment::kRight), "a\nbcd", "  a\nbcd"},
      {"vertical padding", Style().Padding(1, 2), "x", "     \n  x  \n     "},
      {"width narrower than the padding keeps the padding", Style().Width(1).Padding(0, 1), "abc", "  "},
      {"tabs are four blanks", Style().Width(6), "a\tb", "a    b"},
      {"carriage returns go", Style(), "a\r\nb", "a\nb"},
      {"width 0 is no width", Style().Width(0), "abc", "abc"},
      {"negative width is no width", Style().Width(-16).Padding(0, 1), "abc", " abc "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.Render(c.text, ColorProfile::kNone), c.want);
  }
}

TEST(StyleTest, MaxWidthCutsEveryRenderedLine) {
  // MaxWidth cuts after the border is drawn, so the right border and padding go too. 8 columns
  // keep the left border, one blank and six letters.
  const Style tag = kBox.Bold().MaxWidth(8);
  EXPECT_EQ(tag.Render("abcdefghij", ColorProfile::kNone),
            "╭───────\n"
            "│ abcdef\n"
            "╰───────");
  EXPECT_EQ(tag.Render("abcdefghij", ColorProfile::kANSI),
            "╭───────\n"
            "│ \x1b[1mabcdef\x1b[0m\n"
            "╰───────");
  // A box narrower than MaxWidth is left as it is, here 6 columns under 8, and a negative MaxWidth
  // is ignored.
  EXPECT_EQ(tag.Render("ab", ColorProfile::kNone), kBox.Render("ab", ColorProfile::kNone));
  EXPECT_EQ(kBox.MaxWidth(-2).Render("ab", ColorProfile::kNone), kBox.Render("ab", ColorProfile::kNone));
}

TEST(StyleTest, BorderSetsAndSides) {
  struct Case {
    const char* name;
    Style style;
    std::string want;
  };
  // A hidden border keeps each side's space as blanks. A missing side takes its corners with it,
  // so "no left" starts at the top edge, and "top only" spans the whole 5-column width.
  const Case cases[] = {
      {"rounded", Style().Border(kRoundedBorder), "╭──╮\n│ab│\n╰──╯"},
      {"normal", Style().Border(kNormalBorder), "┌──┐\n│ab│\n└──┘"},
      {"heavy", Style().Border(kHeavyBorder), "┏━━┓\n┃ab┃\n┗━━┛"},
      {"hidden", Style().Border(kHiddenBorder), "    \n ab \n    "},
      {"top only", Style().Border(kHeavyBorder, {.top = true, .right = false, .bottom = false, .left = false}).Width(5),
       "━━━━━\nab   "},
      {"no left", Style().Border(kNormalBorder, {.left = false}), "──┐\nab│\n──┘"},
      {"no top or bottom", Style().Border(kNormalBorder, {.top = false, .bottom = false}), "│ab│"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.Render("ab", ColorProfile::kNone), c.want);
  }
}

}  // namespace
}  // namespace sorvane::term
