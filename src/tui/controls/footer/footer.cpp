/*
 * Draws the footer and drives its text input. StartInputMode and StopInputMode switch the input on
 * and off, and Resize passes the width on to it. View combines the input, the help hint, the
 * filters, and the position and status into one block with a top border, reading only stored
 * fields.
 */
#include "tui/controls/footer/footer.hpp"

#include <algorithm>

#include "term/border.hpp"
#include "term/style.hpp"
#include "term/text.hpp"
#include "term/width.hpp"
#include "tui/utils/colors.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::footer {

// This relies on input_name_ being declared before input_, so input_name_ is already built when
// input_ is constructed from it.
FooterModel::FooterModel(std::string name)
    : name_(std::move(name)), input_name_(name_ + "Input"), input_(input_name_) {}

void FooterModel::StartInputMode(std::string prompt, std::string text, int max_chars) {
  input_mode_ = true;
  input_.SetPrompt(std::move(prompt));
  input_.SetText(std::move(text));
  input_.Focus(max_chars);
}

void FooterModel::StopInputMode() {
  input_mode_ = false;
  input_.SetPrompt("");
  input_.SetText("");
  input_.Blur();
}

void FooterModel::Resize(int width) {
  width_ = width;
  // The hint "Help: ?" and its gap take the 9 columns.
  input_.SetWidth(width - 9);
  input_.initWindow();
}

std::string FooterModel::View() const {
  const auto kANSI = utils::Colors();
  const std::string hint = term::Style().Foreground(3).Render("Help: ?", kANSI);
  std::string filters;
  for (const std::string& filter : filters_) {
    if (!filters.empty()) filters += ", ";
    filters += filter;
  }
  if (filters_.empty()) filters = "No filters applied";
  filters = term::Printable(filters, term::Breaks::kReplace);
  // Two columns of padding on each side leave width − 4 columns for the text.
  if (width_ > 0) filters = utils::Substr(filters, width_ - 4);
  std::string filter_line =
      term::Style().Foreground(2).Width(width_).Align(term::Alignment::kRight).Padding(0, 2).Render(filters, kANSI);
  std::string left = position_;
  const std::string status = term::Printable(status_, term::Breaks::kReplace);
  if (!status.empty()) left += (left.empty() ? "" : "  ") + status;
  if (!left.empty()) {
    // The filters keep their place at the right; the left side gets what
    // they leave, with two blank columns between.
    const int room = width_ > 0 ? width_ - 4 - term::Width(filters) - 2 : 1 << 20;
    if (room > 0) {
      std::string shown = utils::Substr(left, room);
      // The position keeps the plain colour, and only the bytes past it (the status) are
      // recoloured, but only when some status survived the cut.
      if (!status.empty() && shown.size() > position_.size()) {
        shown = shown.substr(0, position_.size()) +
                term::Style().Foreground(3).Render(shown.substr(position_.size()), kANSI);
      }
      const std::string right = term::Style().Foreground(2).Render(filters, kANSI);
      // The gap pushes the filters to the right edge and is never less than two spaces.
      const int gap = width_ > 0 ? std::max(2, width_ - 4 - term::Width(shown) - term::Width(filters)) : 2;
      filter_line = term::Style().Width(width_).Padding(0, 2).Render(
          shown + std::string(static_cast<std::size_t>(gap), ' ') + right, kANSI);
    }
  }
  const std::string body = input_.View() + hint + "\n" + filter_line;
  return term::Style()
      .Border(term::kHeavyBorder, term::BorderSides{.top = true, .right = false, .bottom = false, .left = false})
      .BorderForeground(5)
      .Width(width_)
      .Render(body, kANSI);
}

}  // namespace sorvane::tui::footer
