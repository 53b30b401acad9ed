#include "tui/controls/footer/footer.hpp"

#include "term/border.hpp"
#include "term/style.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::footer {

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
  constexpr auto kANSI = term::ColorProfile::kANSI;
  const std::string hint = term::Style().Foreground(3).Render("Help: ?", kANSI);
  std::string filters;
  for (const std::string& filter : filters_) {
    if (!filters.empty()) filters += ", ";
    filters += filter;
  }
  if (filters_.empty()) filters = "No filters applied";
  if (width_ > 0) filters = utils::Substr(filters, width_ - 4);
  const std::string filter_line =
      term::Style().Foreground(2).Width(width_).Align(term::Alignment::kRight).Padding(0, 2).Render(filters, kANSI);
  const std::string body = input_.View() + hint + "\n" + filter_line;
  return term::Style()
      .Border(term::kHeavyBorder, term::BorderSides{.top = true, .right = false, .bottom = false, .left = false})
      .BorderForeground(5)
      .Width(width_)
      .Render(body, kANSI);
}

}  // namespace sorvane::tui::footer
