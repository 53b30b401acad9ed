/*
 * Draws the help table and keeps it scrollable. View shows the lines that lines() caches per
 * width, and drawLines builds them from one or more calls to table. ScrollUp and ScrollDown move
 * the offset within the bound that maxOffset computes from those same lines.
 */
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

// Splits at each '\n'; a text without one gives a single line, and a trailing break gives an empty
// last line.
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

// A key bound in several shown contexts gets one row, placed where its first binding stands in
// bindings_.
std::string HelpModel::table(const std::vector<std::string>& contexts, int width) const {
  std::vector<std::string> keys;
  for (const Binding& binding : bindings_) {
    const bool shown = std::ranges::find(contexts, binding.Context) != contexts.end();
    if (shown && std::ranges::find(keys, binding.Key) == keys.end()) keys.push_back(binding.Key);
  }
  std::vector<std::string> headers{""};
  headers.insert(headers.end(), contexts.begin(), contexts.end());
  term::Table table;
  table.Border(term::kHiddenBorder).Headers(std::move(headers));
  for (const std::string& key : keys) {
    std::vector<std::string> row{term::Printable(key, term::Breaks::kReplace)};
    for (const std::string& context : contexts) {
      // Only the first binding of a key in a context is shown; later ones are ignored.
      const auto first = std::ranges::find_if(
          bindings_, [&](const Binding& binding) { return binding.Key == key && binding.Context == context; });
      row.push_back(first == bindings_.end() ? std::string() : term::Printable(first->Help, term::Breaks::kReplace));
    }
    table.Row(std::move(row));
  }
  const term::Style plain = term::Style().Padding(0, 1);
  const term::Style label = plain.Bold().Foreground(3);
  table.CellStyle([&](int row, int column) { return row == term::Table::kHeaderRow || column == 0 ? label : plain; });
  if (width > 0) table.Width(width);
  return table.Render(utils::Colors());
}

const std::vector<std::string>& HelpModel::lines() const {
  // The cache is keyed only by width, as contexts and bindings have no setters after construction.
  if (!drawn_ || drawn_->width != width_) drawn_ = std::make_shared<const Drawn>(Drawn{width_, drawLines()});
  return drawn_->lines;
}

std::vector<std::string> HelpModel::drawLines() const {
  // Two columns are set aside for the one-column padding added on each side at the end.
  const int room = width_ - 2;
  std::string text = table(contexts_, 0);
  if (width_ > 2 && term::MaxLineWidth(text) > room) {
    // Too wide for the window: the contexts go in groups, one table below
    // the other, each as wide as fits, so that no text has to wrap.
    std::vector<std::vector<std::string>> groups;
    // Each context joins the last group if the wider table still fits in room, and otherwise
    // starts a new group.
    for (const std::string& context : contexts_) {
      if (!groups.empty()) {
        std::vector<std::string> wider = groups.back();
        wider.push_back(context);
        if (term::MaxLineWidth(table(wider, 0)) <= room) {
          groups.back() = std::move(wider);
          continue;
        }
      }
      groups.push_back({context});
    }
    text.clear();
    for (const auto& group : groups) {
      std::string part = table(group, 0);
      // A single context too wide still wraps its texts in their cells.
      if (term::MaxLineWidth(part) > room) part = table(group, room);
      text += (text.empty() ? "" : "\n\n") + part;
    }
  }
  return splitLines(term::Style().Padding(0, 1).Render(text, utils::Colors()));
}

int HelpModel::maxOffset() const {
  // With a height of 0 or 1, View shows every line, so there is nothing to scroll.
  if (height_ <= 1) return 0;
  // One line of the window goes to the scroll hint when the table is longer.
  return std::max(0, static_cast<int>(lines().size()) - (height_ - 1));
}

std::string HelpModel::View() const {
  const std::vector<std::string>& all = lines();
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

// Clamping to maxOffset first makes the first press move the window even when a resize left the
// offset too large.
void HelpModel::ScrollUp() { offset_ = std::max(0, std::min(offset_, maxOffset()) - 1); }

void HelpModel::ScrollDown() { offset_ = std::min(maxOffset(), offset_ + 1); }

}  // namespace sorvane::tui::help
