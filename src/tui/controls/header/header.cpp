/*
 * Renders the header as a one-row, two-cell table whose heavy top and bottom rules are its only
 * borders, with the title on the left and the breadcrumbs on the right.
 */
#include "tui/controls/header/header.hpp"

#include "term/border.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/text.hpp"
#include "tui/utils/colors.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::header {

std::string HeaderModel::View() const {
  std::string left = term::Printable(title_, term::Breaks::kReplace);
  if (busy_) left += " - ⌛";
  // Each cell takes half the width, with one column of padding on each side.
  const term::Style cell = term::Style().Bold().Foreground(3).Width(width_ / 2).Padding(0, 1);
  term::Table table;
  table.Border(term::kHeavyBorder)
      .BorderTop(true)
      .BorderBottom(true)
      .BorderLeft(false)
      .BorderRight(false)
      .BorderHeader(false)
      .BorderColumn(false)
      .BorderRow(false)
      .BorderForeground(5)
      .Width(width_)
      .Row({std::move(left), utils::Substr(term::Printable(breadcrumbs_, term::Breaks::kReplace), width_ / 2 - 2)})
      .CellStyle([&](int row, int column) {
        // Row 1 is the only row styled, as the table has no header row.
        if (row != 1) return term::Style();
        if (column == 0) return cell.Align(term::Alignment::kLeft);
        if (column == 1) return cell.Align(term::Alignment::kRight);
        return term::Style();
      });
  return table.Render(utils::Colors());
}

}  // namespace sorvane::tui::header
