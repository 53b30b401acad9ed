/*
 * Tests Table, which lays out rows of cells inside a border and fits them into a total width. Each
 * cell is drawn with the Style that CellStyle returns for its row and column. Width then adds or
 * takes columns among the cells: cells with no width of their own share any extra space, while
 * cells with a fixed width give it up. lines and columnText split the rendered text back into
 * parts, so the tests can check line widths and recover cell contents.
 */
#include "term/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "term/width.hpp"

namespace sorvane::term {
namespace {

// The bookmark card of the command line: labels in a fixed 16-column bold
// column, values in the rest of the console width.
Table bookCard(int console_width, std::vector<std::pair<std::string, std::string>> rows) {
  // The value column asks for all the width left after the 16-column label. With console_width 0
  // this is -16, which Style treats as no width, so values keep their natural width.
  const Style label = Style().Bold().Padding(0, 1).Width(16);
  const Style value = Style().Padding(0, 1).Width(console_width - 16);
  Table table;
  // The same two styles serve every row, header or not, because the lambda looks only at the
  // column.
  table.Border(kRoundedBorder).BorderRow(true).Width(console_width).CellStyle([=](int, int column) {
    return column == 0 ? label : value;
  });
  // Moving out of rows is fine, since the vector was taken by value.
  for (auto& [l, v] : rows) table.Row({std::move(l), std::move(v)});
  return table;
}

const std::vector<std::pair<std::string, std::string>> kTwoRows = {{"Name", "Sorvane"},
                                                                   {"URL", "https://example.org/a/rather/long/path"}};

// Splits at each '\n'. Text with no break gives one element, and a trailing break gives a final
// empty one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

TEST(TableTest, TwoColumnCardWithoutConsoleWidthTakesNaturalWidths) {
  // With no console width the value column is as wide as the URL plus padding: 38 + 2 = 40
  // columns.
  EXPECT_EQ(bookCard(0, kTwoRows).Render(ColorProfile::kNone),
            "╭────────────────┬────────────────────────────────────────╮\n"
            "│ Name           │ Sorvane                                │\n"
            "├────────────────┼────────────────────────────────────────┤\n"
            "│ URL            │ https://example.org/a/rather/long/path │\n"
            "╰────────────────┴────────────────────────────────────────╯");
}

TEST(TableTest, TwoColumnCardFitsTheConsoleWidthAndWrapsValues) {
  // Both columns are fixed, at 16 and 24, which with three borders makes 43. The 3 columns over
  // come off the rightmost column, leaving 21, or 19 of text, so the URL breaks after
  // "example.org".
  EXPECT_EQ(bookCard(40, kTwoRows).Render(ColorProfile::kNone),
            "╭────────────────┬─────────────────────╮\n"
            "│ Name           │ Sorvane             │\n"
            "├────────────────┼─────────────────────┤\n"
            "│ URL            │ https://example.org │\n"
            "│                │ /a/rather/long/path │\n"
            "╰────────────────┴─────────────────────╯");
  EXPECT_EQ(bookCard(40, {{"Description", "A local-first bookmarks manager"}}).Render(ColorProfile::kNone),
            "╭────────────────┬─────────────────────╮\n"
            "│ Description    │ A local-first       │\n"
            "│                │ bookmarks manager   │\n"
            "╰────────────────┴─────────────────────╯");
  // With colour, the bold codes wrap only the label text, and the padding after it stays plain.
  EXPECT_EQ(lines(bookCard(40, kTwoRows).Render(ColorProfile::kANSI))[1],
            "│ \x1b[1mName\x1b[0m           │ Sorvane             │");
}

TEST(TableTest, EveryLineHasTheTotalWidth) {
  const std::vector<std::pair<std::string, std::string>> book = {
      {"📖", "42"},
      {"Name", "中文 and emoji 📁 in a name that is long enough to wrap"},
      {"URL", "https://example.org/" + std::string(90, 'x')},
      {"Description", "NULL"},
      {"Folder", "Reading\tlist"},
      {"Tags", ""}};
  // Widths run from ample to far below what the borders and padding need. The rows mix wide
  // characters, a tab, a long unbroken value and an empty one. Every line must still measure
  // exactly the asked width, so the escape codes added by kANSI must not count toward it.
  for (const int width : {120, 80, 41, 40, 33, 21, 20, 19, 10, 3, 2, 1}) {
    SCOPED_TRACE(width);
    const std::string table = bookCard(width, book).Render(ColorProfile::kANSI);
    for (const std::string& line : lines(table)) EXPECT_EQ(Width(line), width) << line;
  }
}

// The text of column `column` of every line of `table`, read top to bottom
// with the blanks dropped.
std::string columnText(const std::string& table, std::size_t column) {
  std::string out;
  for (const std::string& line : lines(table)) {
    // Only text rows start with the vertical bar. Border lines start with a corner or a junction.
    if (!line.starts_with("│")) continue;
    std::vector<std::string> cells;
    for (std::size_t start = 0; (start = line.find("│", start)) != std::string::npos;) {
      // The bar takes three bytes in UTF-8, so the step is its string size, not 1.
      start += std::string_view("│").size();
      const std::size_t end = line.find("│", start);
      // Text after the last bar is not a cell, so the loop stops there.
      if (end == std::string::npos) break;
      cells.push_back(line.substr(start, end - start));
    }
    if (column < cells.size()) {
      for (const char c : cells[column]) {
        // Dropping blanks removes padding and fill, so a value wrapped over many lines reads back
        // as one unbroken string.
        if (c != ' ') out += c;
      }
    }
  }
  return out;
}

TEST(TableTest, NarrowWidthsWrapEveryValueRatherThanHideIt) {
  // The value column, asked for 4 columns, keeps them: the labels give up
  // their blank columns instead.
  EXPECT_EQ(bookCard(20, kTwoRows).Render(ColorProfile::kNone),
            "╭─────────────┬────╮\n"
            "│ Name        │ So │\n"
            "│             │ rv │\n"
            "│             │ an │\n"
            "│             │ e  │\n"
            "├─────────────┼────┤\n"
            "│ URL         │ ht │\n"
            "│             │ tp │\n"
            "│             │ s: │\n"
            "│             │ // │\n"
            "│             │ ex │\n"
            "│             │ am │\n"
            "│             │ pl │\n"
            "│             │ e. │\n"
            "│             │ or │\n"
            "│             │ g/ │\n"
            "│             │ a/ │\n"
            "│             │ ra │\n"
            "│             │ th │\n"
            "│             │ er │\n"
            "│             │ /l │\n"
            "│             │ on │\n"
            "│             │ g/ │\n"
            "│             │ pa │\n"
            "│             │ th │\n"
            "╰─────────────┴────╯");
  // Down to the borders, one column of text and the padding of each cell.
  for (int width = 9; width <= 60; ++width) {
    SCOPED_TRACE(width);
    // At width 9, two cells of 1 text column plus 2 of padding each, and 3 borders, just fit.
    const std::string table = bookCard(width, kTwoRows).Render(ColorProfile::kNone);
    EXPECT_EQ(columnText(table, 0), "NameURL");
    EXPECT_EQ(columnText(table, 1), "Sorvanehttps://example.org/a/rather/long/path");
  }
}

TEST(TableTest, FitsColumnsIntoTheTotalWidth) {
  struct Case {
    const char* name;
    Table table;
    std::string want;
  };
  // Each cell in the cases below that uses this style is 10 columns, including one blank on each
  // side.
  const Style half = Style().Padding(0, 1).Width(10);
  // First case: 12 less 3 borders leaves 9 for two 1-column cells. The 7 spare columns split 4 and
  // 3, the odd one going left, which gives 5 and 4. Second case: 9 less 3 leaves 6 for natural
  // widths 8 and 2, so the wider cell drops to 4.
  Case cases[] = {
      {"flexible columns share the extra, leftmost first", Table().Row({"a", "b"}).Width(12),
       "╭─────┬────╮\n"
       "│a    │b   │\n"
       "╰─────┴────╯"},
      {"the widest flexible column gives up columns first", Table().Row({"abcdefgh", "ab"}).Width(9),
       "╭────┬──╮\n"
       "│abcd│ab│\n"
       "│efgh│  │\n"
       "╰────┴──╯"},
      {"all fixed: the last column takes the extra",
       Table()
           .Border(kHeavyBorder)
           .BorderLeft(false)
           .BorderRight(false)
           .BorderColumn(false)
           .Row({"Sorvane", "a > b"})
           .CellStyle([&](int, int column) { return column == 0 ? half : half.Align(Alignment::kRight); })
           .Width(21),
       "━━━━━━━━━━━━━━━━━━━━━\n"
       " Sorvane       a > b \n"
       "━━━━━━━━━━━━━━━━━━━━━"},
      {"fixed columns shrink from the right",
       Table().Row({"left", "right"}).CellStyle([&](int, int) { return half; }).Width(19),
       "╭──────────┬──────╮\n"
       "│ left     │ righ │\n"
       "│          │ t    │\n"
       "╰──────────┴──────╯"},
  };
  // In the all-fixed case two 10-column cells make 20 of 21, so the last cell takes the 1 left
  // over. In the shrinking case 19 less 3 borders leaves 16, so the right cell drops from 10 to 6,
  // which is 4 columns of text.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.table.Render(ColorProfile::kNone), c.want);
  }
}

TEST(TableTest, HeaderIsRowZeroAndDataRowsCountFromOne) {
  std::vector<std::pair<int, int>> calls;
  const std::string got = Table()
                              .Border(kNormalBorder)
                              .BorderLeft(false)
                              .BorderRight(false)
                              .Headers({"", "Name"})
                              .Row({"📖", "Sorvane"})
                              .Row({"📁", "Reading"})
                              .CellStyle([&](int row, int column) {
                                calls.emplace_back(row, column);
                                // The first column is 4 wide with a blank on each side, leaving 2
                                // columns for a centred emoji.
                                const Style cell = Style().Padding(0, 1).Width(column == 0 ? 4 : 15);
                                return column == 0 ? cell.Align(Alignment::kCenter) : cell;
                              })
                              .Width(20)
                              .Render(ColorProfile::kNone);
  EXPECT_EQ(got,
            "────┬───────────────\n"
            "    │ Name          \n"
            "────┼───────────────\n"
            " 📖 │ Sorvane       \n"
            " 📁 │ Reading       \n"
            "────┴───────────────");
  // The calls come row by row, left to right, one per cell, with the header as row 0.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST(TableTest, BorderSetsDrawEveryJunction) {
  struct Case {
    const BorderSet* set;
    std::string want;
  };
  // With BorderRow set, a separator follows every row, header included, drawn from the set's
  // junction pieces. The hidden set draws every piece as a blank.
  const Case cases[] = {
      {&kRoundedBorder, "╭─┬─╮\n│a│b│\n├─┼─┤\n│c│d│\n├─┼─┤\n│e│f│\n╰─┴─╯"},
      {&kNormalBorder, "┌─┬─┐\n│a│b│\n├─┼─┤\n│c│d│\n├─┼─┤\n│e│f│\n└─┴─┘"},
      {&kHeavyBorder, "┏━┳━┓\n┃a┃b┃\n┣━╋━┫\n┃c┃d┃\n┣━╋━┫\n┃e┃f┃\n┗━┻━┛"},
      {&kHiddenBorder, "     \n a b \n     \n c d \n     \n e f \n     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Table()
                  .Border(*c.set)
                  .BorderRow(true)
                  .Headers({"a", "b"})
                  .Row({"c", "d"})
                  .Row({"e", "f"})
                  .Render(ColorProfile::kNone),
              c.want);
  }
}

TEST(TableTest, DefaultsAndShapes) {
  // Header separator but no row separators by default; short rows are filled.
  EXPECT_EQ(Table().Headers({"k", "v"}).Row({"a", "1"}).Row({"b"}).Render(ColorProfile::kNone),
            "╭─┬─╮\n"
            "│k│v│\n"
            "├─┼─┤\n"
            "│a│1│\n"
            "│b│ │\n"
            "╰─┴─╯");
  // A row is as tall as its tallest cell, and the shorter cell is filled with blanks.
  // BorderColumn(false) drops the middle bar, so "a" and "c" touch.
  EXPECT_EQ(Table().Row({"a\nb", "c"}).BorderColumn(false).Render(ColorProfile::kNone),
            "╭──╮\n"
            "│ac│\n"
            "│b │\n"
            "╰──╯");
  // A table with no rows, or with one empty row, draws nothing, not even its border, whatever the
  // width.
  EXPECT_EQ(Table().Render(ColorProfile::kNone), "");
  EXPECT_EQ(Table().Row({}).Width(40).Render(ColorProfile::kNone), "");
  // As with Style, the border colour is opened and closed around each border piece, so the cell
  // text stays plain.
  EXPECT_EQ(Table().Row({"x"}).BorderForeground(6).Render(ColorProfile::kANSI),
            "\x1b[36m╭─╮\x1b[0m\n"
            "\x1b[36m│\x1b[0mx\x1b[36m│\x1b[0m\n"
            "\x1b[36m╰─╯\x1b[0m");
}

}  // namespace
}  // namespace sorvane::term
