/*
 * Implements the pick list declared in the header: a text input above a one-column choice table.
 * StartTypeahead stores the payload's queries, opens the input, empties the table and starts the
 * first load. LoadItemsCmd numbers each load and captures copies of the text and queries, so the
 * owner can run it off the model. Loaded then applies only the answer whose number matches the
 * newest load.
 */
#include "tui/controls/typeahead/typeahead.hpp"

#include <algorithm>

#include "term/style.hpp"
#include "tui/utils/colors.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::typeahead {
namespace {

std::vector<scrolltable::ColumnDefinition<TypeaheadItem>> choiceColumns() {
  return {{
      .Mode = scrolltable::ColumnModeDynamic,
      .StaticWidth = 0,
      .Header = "",
      .Style =
          [](const TypeaheadItem&, bool selected, bool) {
            if (!selected) return term::Style();
            const term::Style style = term::Style().Bold().Underline();
            // On the mono profile the selected choice is also drawn in reverse video.
            return utils::Colors() == term::ColorProfile::kMono ? style.Reverse() : style;
          },
      .RenderCell = [](const TypeaheadItem& item) { return item.Label; },
      .CutLeft = true,
  }};
}

}  // namespace

// Members are initialized in declaration order, so name_ is set before the derived names, and
// these before input_ and table_ use them.
TypeaheadModel::TypeaheadModel(std::string name)
    : name_(std::move(name)),
      input_name_(name_ + "Input"),
      table_name_(name_ + "Table"),
      input_(input_name_),
      table_(table_name_, choiceColumns(), true) {}

std::string TypeaheadModel::View() const { return input_.View() + "\n\n" + table_.View(); }

term::Cmd TypeaheadModel::StartTypeahead(StartTypeaheadPayload payload) {
  typeahead_mode_ = true;
  unfiltered_query_ = std::move(payload.UnfilteredQuery);
  filtered_query_ = std::move(payload.FilteredQuery);
  min_filter_chars_ = payload.MinFilterChars;
  include_input_ = payload.IncludeInput;
  input_.SetPrompt(std::move(payload.Prompt));
  input_.SetText(std::move(payload.Text));
  input_.Focus(payload.MaxChars);
  // Choices left from an earlier opening must not be confirmed before this
  // opening's first load arrives. Nobody answers the selection message.
  table_.Reload({}, msgs::DirectionStart);
  return LoadItemsCmd();
}

void TypeaheadModel::StopTypeahead() {
  typeahead_mode_ = false;
  input_.SetPrompt("");
  input_.SetText("");
  input_.Blur();
}

term::Cmd TypeaheadModel::LoadItemsCmd() {
  // The pre-increment gives this load a new number. Example: if loads 3 and 4 have been started,
  // the answer carrying Seq 3 is dropped by Loaded.
  return [seq = ++load_seq_, text = input_.Text(), table_name = table_name_, unfiltered = unfiltered_query_,
          filtered = filtered_query_, min_filter_chars = min_filter_chars_,
          include_input = include_input_]() -> term::Msg {
    // With MinFilterChars 0, every text uses the filtered query, including the empty one, since 0
    // >= 0.
    const bool use_filter = utils::CharCount(text) >= min_filter_chars;
    errors::Result<std::vector<TypeaheadItem>> items;
    if (use_filter) {
      if (filtered) items = filtered(text);
    } else {
      if (unfiltered) items = unfiltered();
    }
    if (!items) return msgs::ErrorMsg{items.error()};
    const bool exact =
        std::any_of(items->begin(), items->end(), [&](const TypeaheadItem& item) { return item.Label == text; });
    // An empty text is never offered as a new choice.
    if (include_input && !exact && !text.empty()) {
      // The new choice goes before the query's choices.
      items->insert(items->begin(), TypeaheadItem{.Value = text, .Label = text, .New = true});
    }
    return msgs::DataMsg<TypeaheadItem>{table_name, std::move(*items), msgs::DirectionStart, seq};
  };
}

term::Cmd TypeaheadModel::Loaded(const msgs::DataMsg<TypeaheadItem>& msg) {
  if (!typeahead_mode_ || msg.Name != table_name_ || msg.Seq != load_seq_) return {};
  return table_.Reload(msg.Data, msg.Move);
}

void TypeaheadModel::Resize(int width, int height) {
  width_ = width;
  table_.Resize(width, height);
  // SetWidth leaves the window stale, so initWindow must follow it.
  input_.SetWidth(width - 2);
  input_.initWindow();
}

}  // namespace sorvane::tui::typeahead
