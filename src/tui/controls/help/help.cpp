#include "tui/controls/help/help.hpp"

#include <algorithm>

#include "term/border.hpp"
#include "term/style.hpp"
#include "term/table.hpp"

namespace sorvane::tui::help {

std::string HelpModel::View() const {
  std::vector<std::string> keys;
  for (const Binding& binding : bindings_) {
    if (std::ranges::find(keys, binding.Key) == keys.end()) keys.push_back(binding.Key);
  }
  std::vector<std::string> headers{""};
  headers.insert(headers.end(), contexts_.begin(), contexts_.end());
  term::Table table;
  table.Border(term::kHiddenBorder).Headers(std::move(headers));
  for (const std::string& key : keys) {
    std::vector<std::string> row{key};
    for (const std::string& context : contexts_) {
      const auto first = std::ranges::find_if(
          bindings_, [&](const Binding& binding) { return binding.Key == key && binding.Context == context; });
      row.push_back(first == bindings_.end() ? std::string() : first->Help);
    }
    table.Row(std::move(row));
  }
  const term::Style plain = term::Style().Padding(0, 1);
  const term::Style label = plain.Bold().Foreground(3);
  table.CellStyle([&](int row, int column) { return row == term::Table::kHeaderRow || column == 0 ? label : plain; });
  return plain.Render(table.Render(term::ColorProfile::kANSI), term::ColorProfile::kANSI);
}

std::vector<std::string> BooksContexts() { return {"Listing", "Input"}; }

std::vector<Binding> BooksBindings() {
  return {
      {"Listing", "up", "Previous book"},
      {"Listing", "down", "Next book"},
      {"Listing", "ctrl+up", "Move book up"},
      {"Listing", "ctrl+down", "Move book down"},
      {"Listing", "left", "Move to parent folder"},
      {"Listing", "right", "Move to folder children"},
      {"Listing", "enter", "Open bookmark or folder"},
      {"Listing", "s", "Search bookmarks/folders"},
      {"Listing", "c", "Clear filters"},
      {"Listing", "r", "Reload books"},
      {"Listing", "u", "Edit URL"},
      {"Listing", "n", "Edit name"},
      {"Listing", "+", "Add folder"},
      {"Listing", "b", "Add bookmark"},
      {"Listing", "t", "Add tag"},
      {"Listing", "T", "Remove tag"},
      {"Listing", "p", "Change parent"},
      {"Listing", "P", "Remove parent"},
      {"Listing", "q", "Quit"},
      {"Input", "left", "Move to previous char"},
      {"Input", "right", "Move to next char"},
      {"Input", "enter", "Confirm input"},
      {"Input", "esc", "Cancel input"},
  };
}

}  // namespace sorvane::tui::help
