#pragma once

#include <functional>
#include <string>
#include <vector>

#include "term/border.hpp"
#include "term/console.hpp"
#include "term/style.hpp"

namespace sorvane::term {

// Rows of text cells drawn as a grid. By default: rounded border on all four
// sides, a separator under the header row and between the columns, none
// between data rows, natural column widths, plain cells.
//
// Layout. Every cell is drawn with the style the style function gives for it,
// its width replaced by the width of its column. A column's natural width is
// the widest of its cells, where a cell whose style has a width counts that
// width and any other cell counts its widest line plus its padding. A column
// is fixed when one of its cells' styles has a width, flexible otherwise.
//
// Without a total width the columns keep their natural widths. With one, the
// columns are fitted so that every line of the table is exactly that wide:
// when too wide, flexible columns give up columns first (always the widest
// of them, one column at a time), then fixed columns from the right; when
// too narrow, flexible columns share the extra evenly (leftmost first), or the
// last column takes it when all are fixed. While giving up, every column
// keeps its padding and one column for its text as long as the total width
// leaves room for that; a column squeezed down to that takes back, from the
// right, the blank columns that others have beyond their widest text. Cell
// text wider than its cell wraps onto further lines of the cell; a row is as
// tall as its tallest cell. Only when the width cannot hold every column's
// padding and one column of text are cells narrower than their own padding,
// and cut.
class Table {
 public:
  // The row number of the header in style function calls; data rows are
  // numbered from 1 whether or not there is a header.
  static constexpr int kHeaderRow = 0;
  using StyleFn = std::function<Style(int row, int column)>;

  // A header row; an empty list means none.
  Table& Headers(std::vector<std::string> cells);
  // Appends a data row. Rows may have different numbers of cells; missing
  // cells are empty.
  Table& Row(std::vector<std::string> cells);
  // Style of each cell; called once per cell and render.
  Table& CellStyle(StyleFn style);
  // Kept by reference: `set` must outlive the table (the k*Border sets do).
  Table& Border(const BorderSet& set);
  Table& BorderTop(bool on);
  Table& BorderBottom(bool on);
  Table& BorderLeft(bool on);
  Table& BorderRight(bool on);
  // The line under the header row.
  Table& BorderHeader(bool on);
  // The lines between columns.
  Table& BorderColumn(bool on);
  // The lines between data rows.
  Table& BorderRow(bool on);
  // Palette colour of all border glyphs, as Style::Foreground.
  Table& BorderForeground(int color);
  // Total width in columns, borders included; 0 or below: natural widths.
  Table& Width(int columns);

  // The table as lines joined with "\n", no line break at the end; colours
  // only when `profile` is kANSI. A table without cells is the empty text.
  std::string Render(ColorProfile profile) const;
  // Render for this process's standard output (StdoutColorProfile).
  std::string Render() const;

 private:
  template <class T>
  Table& set(T Table::* field, T value) {
    this->*field = value;
    return *this;
  }

  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
  StyleFn style_;
  const BorderSet* border_ = &kRoundedBorder;
  int width_ = 0;
  int border_foreground_ = -1;
  bool border_top_ = true;
  bool border_bottom_ = true;
  bool border_left_ = true;
  bool border_right_ = true;
  bool border_header_ = true;
  bool border_column_ = true;
  bool border_row_ = false;
};

}  // namespace sorvane::term
