#include "term/table.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "term/lines.hpp"
#include "term/width.hpp"

namespace sorvane::term {
namespace {

// What fitting needs to know of each column besides its width.
struct Column {
  bool fixed = false;
  // Padding plus one column of text: below this the cell shows nothing.
  int floor = 0;
  // Padding plus the widest line of its cells.
  int content = 0;
};

// Takes up to `excess` columns from `widths`, from the right, leaving each
// at least at `keep(c)`; returns what is still to be taken.
template <class Keep>
int shrinkFromTheRight(std::vector<int>& widths, int excess, Keep keep) {
  for (std::size_t c = widths.size(); c-- > 0 && excess > 0;) {
    const int take = std::clamp(widths[c] - keep(c), 0, excess);
    widths[c] -= take;
    excess -= take;
  }
  return excess;
}

// Shrinks or widens `widths` until they add up to `available`; see the
// layout rules on Table.
void fit(std::vector<int>& widths, const std::vector<Column>& info, int available) {
  available = std::max(available, 0);
  // A column asked to be narrower than its padding would show nothing.
  for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], info[c].floor);
  int total = std::accumulate(widths.begin(), widths.end(), 0);
  const auto columns = widths.size();
  if (total > available) {
    const std::vector<int> asked = widths;
    int excess = total - available;
    while (excess > 0) {
      std::size_t widest = columns;
      for (std::size_t c = 0; c < columns; ++c) {
        if (!info[c].fixed && widths[c] > info[c].floor && (widest == columns || widths[c] >= widths[widest])) {
          widest = c;
        }
      }
      if (widest == columns) break;
      --widths[widest];
      --excess;
    }
    // A narrow width must not empty a cell while others still have room:
    // every column keeps one column of text as long as the width allows.
    excess = shrinkFromTheRight(widths, excess, [&](std::size_t c) { return info[c].floor; });
    shrinkFromTheRight(widths, excess, [](std::size_t) { return 0; });
    // A column squeezed down to that one column takes the blank columns
    // that others have beyond their text.
    for (std::size_t c = columns; c-- > 0;) {
      if (widths[c] == asked[c] || widths[c] > info[c].floor) continue;
      const int wanted = std::min(info[c].content, asked[c]) - widths[c];
      if (wanted <= 0) continue;
      const int left = shrinkFromTheRight(
          widths, wanted, [&](std::size_t o) { return o == c ? widths[o] : std::max(info[o].content, info[o].floor); });
      widths[c] += wanted - left;
    }
    return;
  }
  const int extra = available - total;
  const auto flexible =
      static_cast<int>(std::count_if(info.begin(), info.end(), [](const Column& column) { return !column.fixed; }));
  if (flexible == 0) {
    widths.back() += extra;
    return;
  }
  int handed_out = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    if (info[c].fixed) continue;
    widths[c] += extra / flexible + (handed_out < extra % flexible ? 1 : 0);
    ++handed_out;
  }
}

// `line` made exactly `width` columns wide.
std::string fitLine(std::string line, int width) {
  int have = Width(line);
  if (have > width) {
    line = Cut(line, width);
    have = Width(line);
  }
  line.append(static_cast<std::size_t>(width - have), ' ');
  return line;
}

}  // namespace

Table& Table::Headers(std::vector<std::string> cells) {
  headers_ = std::move(cells);
  return *this;
}

Table& Table::Row(std::vector<std::string> cells) {
  rows_.push_back(std::move(cells));
  return *this;
}

Table& Table::CellStyle(StyleFn style) {
  style_ = std::move(style);
  return *this;
}

Table& Table::Border(const BorderSet& set) {
  border_ = &set;
  return *this;
}

Table& Table::BorderTop(bool on) { return set(&Table::border_top_, on); }

Table& Table::BorderBottom(bool on) { return set(&Table::border_bottom_, on); }

Table& Table::BorderLeft(bool on) { return set(&Table::border_left_, on); }

Table& Table::BorderRight(bool on) { return set(&Table::border_right_, on); }

Table& Table::BorderHeader(bool on) { return set(&Table::border_header_, on); }

Table& Table::BorderColumn(bool on) { return set(&Table::border_column_, on); }

Table& Table::BorderRow(bool on) { return set(&Table::border_row_, on); }

Table& Table::BorderForeground(int color) { return set(&Table::border_foreground_, color); }

Table& Table::Width(int columns) { return set(&Table::width_, columns); }

std::string Table::Render(ColorProfile profile) const {
  struct GridRow {
    int number;
    const std::vector<std::string>* cells;
  };
  std::vector<GridRow> grid;
  grid.reserve(rows_.size() + 1);
  std::size_t columns = headers_.size();
  if (!headers_.empty()) grid.push_back({kHeaderRow, &headers_});
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    grid.push_back({static_cast<int>(r) + 1, &rows_[r]});
    columns = std::max(columns, rows_[r].size());
  }
  if (columns == 0) return {};

  auto text = [&](const GridRow& row, std::size_t c) -> std::string_view {
    return c < row.cells->size() ? std::string_view((*row.cells)[c]) : std::string_view();
  };
  std::vector<Style> styles(grid.size() * columns);
  std::vector<int> widths(columns, 0);
  std::vector<Column> info(columns);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      Style& style = styles[r * columns + c];
      if (style_) style = style_(grid[r].number, static_cast<int>(c));
      const int natural = style.naturalWidth(text(grid[r], c));
      info[c].content = std::max(info[c].content, natural);
      info[c].floor = std::max(info[c].floor, style.padding_left_ + style.padding_right_ + 1);
      if (style.width() > 0) info[c].fixed = true;
      widths[c] = std::max(widths[c], style.width() > 0 ? style.width() : natural);
    }
  }
  const int separators = border_column_ ? static_cast<int>(columns) - 1 : 0;
  const int available = width_ - (border_left_ ? 1 : 0) - (border_right_ ? 1 : 0) - separators;
  if (width_ > 0) fit(widths, info, available);

  const BorderSet& b = *border_;
  const std::string color = ForegroundSequence(border_foreground_, profile);
  auto glyph = [&](std::string& out, std::string_view g) {
    if (color.empty()) {
      out.append(g);
      return;
    }
    out.append(color);
    out.append(g);
    out.append(kResetSequence);
  };
  std::string out;
  const int widest = *std::ranges::max_element(widths);
  auto rule = [&](std::string_view left, std::string_view fill, std::string_view middle, std::string_view right) {
    // The fill of the widest column, built by doubling; each column takes
    // a prefix of it.
    std::string run(fill);
    while (run.size() < fill.size() * static_cast<std::size_t>(widest)) run += run;
    std::string glyphs;
    glyphs.reserve(run.size() * columns + 4 * (columns + 1));
    if (border_left_) glyphs.append(left);
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0 && border_column_) glyphs.append(middle);
      glyphs.append(run, 0, fill.size() * static_cast<std::size_t>(widths[c]));
    }
    if (border_right_) glyphs.append(right);
    std::string line;
    glyph(line, glyphs);
    line += '\n';
    return line;
  };

  if (border_top_) out += rule(b.top_left, b.top, b.middle_top, b.top_right);
  // The rule between rows is the same every time: drawn once, copied after.
  std::string between;
  std::vector<std::vector<std::string>> cells(columns);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    if (r > 0 && (grid[r - 1].number == kHeaderRow ? border_header_ : border_row_)) {
      if (between.empty()) between = rule(b.middle_left, b.top, b.middle, b.middle_right);
      out += between;
    }
    std::size_t height = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      cells[c] = styles[r * columns + c].block(text(grid[r], c), widths[c], profile);
      height = std::max(height, cells[c].size());
    }
    for (std::size_t line = 0; line < height; ++line) {
      if (border_left_) glyph(out, b.left);
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0 && border_column_) glyph(out, b.left);
        if (line < cells[c].size()) {
          out += fitLine(std::move(cells[c][line]), widths[c]);
        } else {
          out.append(static_cast<std::size_t>(widths[c]), ' ');
        }
      }
      if (border_right_) glyph(out, b.right);
      out += '\n';
    }
  }
  if (border_bottom_) out += rule(b.bottom_left, b.bottom, b.middle_bottom, b.bottom_right);
  if (!out.empty()) out.pop_back();
  if (width_ > 0 && available < 0) {
    // Not even the borders fit: cut them, so that no line is wider.
    std::string cut;
    bool first = true;
    for (const std::string_view line : Lines(out)) {
      if (!first) cut += '\n';
      first = false;
      cut += Cut(line, width_);
    }
    return cut;
  }
  return out;
}

std::string Table::Render() const { return Render(StdoutColorProfile()); }

}  // namespace sorvane::term
