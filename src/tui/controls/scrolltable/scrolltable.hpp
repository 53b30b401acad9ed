#pragma once

// The terminal interface's list control: a table of rows of one type that
// shows only as many rows as fit in its height (the frame), keeps a cursor
// inside the frame, scrolls the frame when the cursor is pushed past its
// edges, and announces every change of the selected row with a
// SelectionChangedMsg. It draws nothing by itself: the owner calls its
// operations from its own Update and places View() on the screen.
//
// Rows are shared, never copied: a model holds them through a shared pointer
// that Reload replaces, so copying a table of 100,000 rows copies one pointer,
// and a key press (MoveUp, MoveDown, View) costs the same for any number of
// rows.

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "term/border.hpp"
#include "term/console.hpp"
#include "term/program.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/text.hpp"
#include "tui/msgs/msgs.hpp"
#include "tui/utils/colors.hpp"
#include "tui/utils/emphasis.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::scrolltable {

enum ColumnMode : int {
  ColumnModeStatic = 0,   // StaticWidth columns wide
  ColumnModeDynamic = 1,  // an equal share of the width the static columns leave
};

// Style of one cell. `selected` is true for the cursor's row; `header` is true
// for the header row, for which `row` is an empty row.
template <class T>
using StyleSelectFn = std::function<term::Style(const T& row, bool selected, bool header)>;

// Text of one cell.
template <class T>
using RenderCellFn = std::function<std::string(const T& row)>;

// The parts of a cell's text (byte ranges of what RenderCell gave) that
// stand out, in order and not overlapping.
template <class T>
using EmphasisFn = std::function<std::vector<utils::Span>(const T& row)>;

template <class T>
struct ColumnDefinition {
  ColumnMode Mode = ColumnModeDynamic;
  int StaticWidth = 0;  // cell padding included; ignored for dynamic columns
  std::string Header;   // may be empty
  StyleSelectFn<T> Style;
  RenderCellFn<T> RenderCell;
  // A dynamic cell too wide for its column keeps its end rather than its
  // start (a path, whose last part tells rows apart).
  bool CutLeft = false;
  // When set, these parts of a dynamic cell are drawn bold and in reverse
  // video against the rest of the cell (a search's matches); such a cell is
  // cut on the right.
  EmphasisFn<T> Emphasis;
  // A dynamic column that a narrow table leaves out, so that the others stay
  // readable.
  bool Optional = false;
};

template <class T>
class ScrolltableModel {
 public:
  // The fewest columns of text a dynamic column keeps while optional
  // columns can still be left out for it.
  static constexpr int kReadableWidth = 16;

  ScrolltableModel() : ScrolltableModel("", {}, false) {}
  // A table without rows and of size 0; the size comes with the first
  // Resize. At least one column must be dynamic.
  ScrolltableModel(std::string name, std::vector<ColumnDefinition<T>> column_definitions, bool hide_header)
      : name_(std::move(name)),
        columns_(std::make_shared<const std::vector<ColumnDefinition<T>>>(std::move(column_definitions))),
        data_(emptyRows()),
        hide_header_(hide_header) {}

  term::Cmd Init() const { return {}; }
  // Ignores every message.
  std::pair<ScrolltableModel, term::Cmd> Update(const term::Msg&) const { return {*this, {}}; }
  // The frame's rows drawn as a table with its borders; the empty text when
  // the frame is empty (no rows, or a height without room for a row).
  std::string View() const;

  // Stores the size (height counts the borders and the header line, also
  // when the header is hidden). The selected row stays selected, so a user
  // who resizes the window keeps their place. Sends no message.
  void Resize(int width, int height) {
    const int index = Index();
    width_ = width;
    height_ = height;
    place(index);
  }

  // Without the top and bottom borders (a window too low for them), the
  // frame takes 2 lines fewer of chrome. The selected row stays selected.
  void SetBorders(bool on) {
    const int index = Index();
    borders_ = on;
    place(index);
  }

  // Selects row `index` (clamped to the rows), scrolling the frame as little
  // as it takes. A SelectionChangedMsg command when the selection moved,
  // otherwise no command.
  term::Cmd Select(int index) {
    if (Empty()) return {};
    const int before = Index();
    place(index);
    return Index() == before ? term::Cmd() : selectionChangedCmd();
  }
  term::Cmd MoveFirst() { return Select(0); }
  term::Cmd MoveLast() { return Select(rowCount() - 1); }
  // A frame's height up or down; the cursor keeps its line where it can.
  term::Cmd PageUp() { return Select(Index() - std::max(1, frameSize())); }
  term::Cmd PageDown() { return Select(Index() + std::max(1, frameSize())); }

  // Text the owner adds after a cell's own when it is drawn (a mark it keeps
  // beside the rows); `column` is the cell's index among all the column
  // definitions, shown or not. Empty for none. Replaces the earlier one.
  using DecorateFn = std::function<std::string(const T& row, int column)>;
  void SetDecoration(DecorateFn decorate) {
    decorate_ = decorate ? std::make_shared<const DecorateFn>(std::move(decorate)) : nullptr;
  }

  // The rows replaced without a load (a row moved in place), with row
  // `index` selected. Returns Select's command.
  term::Cmd Replace(std::vector<T> rows, int index) {
    const int before = Index();
    data_ = std::make_shared<const std::vector<T>>(std::move(rows));
    place(before);
    return Select(index);
  }

  // The cursor one row up, scrolling at the top edge. A SelectionChangedMsg
  // command when the selection moved, otherwise no command.
  term::Cmd MoveUp() {
    if (Empty()) return {};
    if (cursor_ > 0) {
      --cursor_;
    } else if (frame_start_ > 0) {
      --frame_start_;
    } else {
      return {};
    }
    return selectionChangedCmd();
  }

  // The cursor one row down, scrolling at the bottom edge. A
  // SelectionChangedMsg command when the selection moved, otherwise no
  // command.
  term::Cmd MoveDown() {
    if (Empty()) return {};
    if (cursor_ + 1 < frameSize()) {
      ++cursor_;
    } else if (frame_start_ + frameSize() < rowCount()) {
      ++frame_start_;
    } else {
      return {};
    }
    return selectionChangedCmd();
  }

  // Replaces all rows and moves the cursor by `move`. After a removal of
  // exactly one row, a frame scrolled to the end stays at the end with the
  // cursor on the same line. Always returns a SelectionChangedMsg command.
  term::Cmd Reload(std::vector<T> rows, msgs::Direction move) {
    const int old_count = rowCount();
    if (old_count == static_cast<int>(rows.size()) + 1 && frame_start_ > 0) --frame_start_;
    data_ = std::make_shared<const std::vector<T>>(std::move(rows));
    resetFrame(move);
    return selectionChangedCmd();
  }

  // Moves the cursor by `move` (Up and Down as MoveUp and MoveDown, dropping
  // their commands; Start to the first row; anything else stays), then keeps
  // cursor and frame inside the rows: a selection past the last row goes
  // back to the first row, and a frame reaching past the last row is pulled
  // back so that it ends at the last row with the same row selected.
  void resetFrame(msgs::Direction move) {
    if (move == msgs::DirectionUp) {
      MoveUp();
    } else if (move == msgs::DirectionDown) {
      MoveDown();
    } else if (move == msgs::DirectionStart) {
      cursor_ = 0;
      frame_start_ = 0;
    }
    if (frame_start_ + cursor_ >= rowCount()) {
      cursor_ = 0;
      frame_start_ = 0;
    }
    const int overflow = frame_start_ + frameSize() - rowCount();
    if (overflow > 0) {
      frame_start_ -= overflow;
      cursor_ += overflow;
    }
  }

  // All rows, in the order of the last Reload.
  const std::vector<T>& Data() const { return *data_; }
  // The visible rows: a view into Data().
  std::span<const T> Frame() const {
    return std::span<const T>(*data_).subspan(static_cast<std::size_t>(frame_start_),
                                              static_cast<std::size_t>(frameSize()));
  }
  // The selected row's index in Data().
  int Index() const { return frame_start_ + cursor_; }
  // The selected row's line inside the frame (0: the first visible row).
  int Cursor() const { return cursor_; }
  // The selected row; an empty row when the frame is empty.
  T Selection() const {
    if (Empty()) return T{};
    return Frame()[static_cast<std::size_t>(cursor_)];
  }
  // True when the frame holds no rows.
  bool Empty() const { return frameSize() == 0; }

  const std::string& Name() const { return name_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  static std::shared_ptr<const std::vector<T>> emptyRows() {
    static const auto empty = std::make_shared<const std::vector<T>>();
    return empty;
  }

  int rowCount() const { return static_cast<int>(data_->size()); }

  // The cursor on row `index` (clamped), the frame moved only as far as it
  // must to show it.
  void place(int index) {
    const int size = frameSize();
    if (size == 0) {
      cursor_ = 0;
      frame_start_ = 0;
      return;
    }
    index = std::clamp(index, 0, rowCount() - 1);
    if (index < frame_start_) {
      frame_start_ = index;
    } else if (index >= frame_start_ + size) {
      frame_start_ = index - size + 1;
    }
    frame_start_ = std::clamp(frame_start_, 0, rowCount() - size);
    cursor_ = index - frame_start_;
  }

  // The rows that fit below the top border, the header row and its separator
  // and above the bottom border; never negative.
  int frameSize() const { return std::max(0, std::min(rowCount(), height_ - (borders_ ? 4 : 2))); }

  // The cell of an emphasised column: the row's style around the plain
  // parts, and bold in the other video against it around the matched ones.
  std::string emphasised(const ColumnDefinition<T>& column, const T& row, bool selected, int dynamic_width) const {
    const term::Style style = column.Style(row, selected, false);
    const term::Style plain = term::Style()
                                  .Bold(style.bold())
                                  .Underline(style.underline())
                                  .Reverse(style.reverse())
                                  .Foreground(style.foreground());
    const term::Style strong = plain.Bold().Reverse(!style.reverse());
    return utils::Emphasise(column.RenderCell(row), column.Emphasis(row), dynamic_width - 2, plain, strong,
                            utils::Colors());
  }

  term::Cmd selectionChangedCmd() const {
    msgs::SelectionChangedMsg<T> msg{name_, Empty(), Selection()};
    return [msg = std::move(msg)]() -> term::Msg { return msg; };
  }

  std::string name_;
  std::shared_ptr<const std::vector<ColumnDefinition<T>>> columns_;
  std::shared_ptr<const std::vector<T>> data_;
  int width_ = 0;
  int height_ = 0;
  int cursor_ = 0;
  int frame_start_ = 0;
  bool hide_header_ = false;
  bool borders_ = true;
  std::shared_ptr<const DecorateFn> decorate_;
};

template <class T>
std::string ScrolltableModel<T>::View() const {
  if (Empty()) return {};
  // A narrow table drops its optional columns, the rightmost first, while
  // the dynamic ones would be too narrow to read: the first column's text
  // keeps its room.
  std::vector<ColumnDefinition<T>> columns;
  std::vector<int> indices;
  for (std::size_t c = 0; c < columns_->size(); ++c) {
    columns.push_back((*columns_)[c]);
    indices.push_back(static_cast<int>(c));
  }
  auto dynamicWidth = [&] {
    int static_sum = 0;
    int dynamic_count = 0;
    for (const ColumnDefinition<T>& column : columns) {
      if (column.Mode == ColumnModeStatic) {
        static_sum += column.StaticWidth;
      } else {
        ++dynamic_count;
      }
    }
    // One column less than the columns goes to the separators between them.
    const int column_count = static_cast<int>(columns.size());
    return dynamic_count == 0 ? 0 : (width_ - column_count - static_sum + 1) / dynamic_count;
  };
  while (dynamicWidth() < kReadableWidth) {
    const auto optional =
        std::find_if(columns.rbegin(), columns.rend(), [](const ColumnDefinition<T>& c) { return c.Optional; });
    if (optional == columns.rend()) break;
    const auto at = std::next(optional).base() - columns.begin();
    columns.erase(columns.begin() + at);
    indices.erase(indices.begin() + at);
  }
  const int dynamic_width = dynamicWidth();

  const std::span<const T> frame = Frame();
  term::Table table;
  table.Border(term::kNormalBorder)
      .BorderTop(borders_)
      .BorderBottom(borders_)
      .BorderLeft(false)
      .BorderRight(false)
      .BorderColumn(true)
      .BorderHeader(true)
      .BorderForeground(6)
      .Width(width_);
  if (!hide_header_) {
    std::vector<std::string> headers;
    headers.reserve(columns.size());
    for (const ColumnDefinition<T>& column : columns) headers.push_back(column.Header);
    table.Headers(std::move(headers));
  }
  const int selected_row = cursor_ + 1;
  for (const T& row : frame) {
    const int row_number = static_cast<int>(&row - frame.data()) + 1;
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (const ColumnDefinition<T>& column : columns) {
      // Rows hold what was stored or imported: no control character may
      // reach the terminal, and no line break may split the row.
      if (column.Emphasis && column.Mode != ColumnModeStatic) {
        cells.push_back(emphasised(column, row, row_number == selected_row, dynamic_width));
        continue;
      }
      std::string text = column.RenderCell(row);
      if (decorate_) text += (*decorate_)(row, indices[static_cast<std::size_t>(&column - columns.data())]);
      text = term::Printable(text, term::Breaks::kReplace);
      if (column.Mode != ColumnModeStatic) {
        text = column.CutLeft ? utils::SubstrLeft(text, dynamic_width - 2) : utils::Substr(text, dynamic_width - 2);
      }
      cells.push_back(std::move(text));
    }
    table.Row(std::move(cells));
  }
  const T empty{};
  table.CellStyle([&](int row, int c) {
    const ColumnDefinition<T>& column = columns[static_cast<std::size_t>(c)];
    const bool header = row == term::Table::kHeaderRow;
    const T& value = header ? empty : frame[static_cast<std::size_t>(row - 1)];
    const int width = column.Mode == ColumnModeStatic ? column.StaticWidth : dynamic_width;
    const term::Style style = column.Style(value, row == selected_row, header);
    // An emphasised cell carries its attributes in its text already.
    if (column.Emphasis && column.Mode != ColumnModeStatic && !header) {
      return term::Style().Align(style.align()).Width(width).Padding(0, 1);
    }
    return style.Width(width).Padding(0, 1);
  });
  // The interface runs only on a terminal and always styles.
  return table.Render(utils::Colors());
}

}  // namespace sorvane::tui::scrolltable
