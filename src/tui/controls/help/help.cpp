#include "tui/controls/help/help.hpp"

#include <algorithm>

#include "term/border.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/text.hpp"
#include "term/width.hpp"
#include "tui/utils/colors.hpp"

namespace sorvane::tui::help {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> HelpModel::lines() const {
  std::vector<std::string> keys;
  for (const Binding& binding : bindings_) {
    if (std::ranges::find(keys, binding.Key) == keys.end()) keys.push_back(binding.Key);
  }
  std::vector<std::string> headers{""};
  headers.insert(headers.end(), contexts_.begin(), contexts_.end());
  term::Table table;
  table.Border(term::kHiddenBorder).Headers(std::move(headers));
  for (const std::string& key : keys) {
    std::vector<std::string> row{term::Printable(key, term::Breaks::kReplace)};
    for (const std::string& context : contexts_) {
      const auto first = std::ranges::find_if(
          bindings_, [&](const Binding& binding) { return binding.Key == key && binding.Context == context; });
      row.push_back(first == bindings_.end() ? std::string() : term::Printable(first->Help, term::Breaks::kReplace));
    }
    table.Row(std::move(row));
  }
  const term::Style plain = term::Style().Padding(0, 1);
  const term::Style label = plain.Bold().Foreground(3);
  table.CellStyle([&](int row, int column) { return row == term::Table::kHeaderRow || column == 0 ? label : plain; });
  std::string text = table.Render(utils::Colors());
  // A window narrower than the table wraps the help texts in their cells.
  if (width_ > 2 && term::MaxLineWidth(text) > width_ - 2) {
    table.Width(width_ - 2);
    text = table.Render(utils::Colors());
  }
  return splitLines(plain.Render(text, utils::Colors()));
}

int HelpModel::maxOffset() const {
  if (height_ <= 1) return 0;
  // One line of the window goes to the scroll hint when the table is longer.
  return std::max(0, static_cast<int>(lines().size()) - (height_ - 1));
}

std::string HelpModel::View() const {
  std::vector<std::string> all = lines();
  const int count = static_cast<int>(all.size());
  if (height_ <= 1 || count <= height_) {
    std::string out;
    for (const std::string& line : all) out += (out.empty() ? "" : "\n") + line;
    return out;
  }
  const int shown = height_ - 1;
  const int from = std::clamp(offset_, 0, count - shown);
  std::string out;
  for (int i = from; i < from + shown; ++i) out += all[static_cast<std::size_t>(i)] + "\n";
  out += term::Style().Foreground(3).Padding(0, 1).Render("↑/↓ scroll: lines " + std::to_string(from + 1) + "–" +
                                                              std::to_string(from + shown) + " of " +
                                                              std::to_string(count),
                                                          utils::Colors());
  return out;
}

void HelpModel::ScrollUp() { offset_ = std::max(0, std::min(offset_, maxOffset()) - 1); }

void HelpModel::ScrollDown() { offset_ = std::min(maxOffset(), offset_ + 1); }

}  // namespace sorvane::tui::help
