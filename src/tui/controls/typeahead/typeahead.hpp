#pragma once

// A pick list with a filter line: a text input above a one-column scroll
// table of choices. While the user types, the choices are reloaded: below a
// number of characters from an unfiltered query, from there on from a
// filtered query that receives the typed text. Optionally the typed text is
// offered as a new choice when no choice carries exactly that label.
//
// Routing, for the owner:
//  - an InputChangedMsg whose Name is InputName(): run LoadItemsCmd() on the
//    owner's copy of the typeahead and return its command;
//  - a msgs::DataMsg<TypeaheadItem> whose Name is TableName(): call
//    Loaded(msg) and return its command. Loaded applies only the answer to
//    the newest load while the typeahead is open; an answer that arrives
//    after a newer load was started (the user typed on, or the typeahead was
//    closed or reopened meanwhile) is dropped;
//  - the table's SelectionChangedMsg needs no answer.
// "enter" on an empty choice table should do nothing: StartTypeahead empties
// the table, so a quick confirmation never picks a choice of an earlier
// opening.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.hpp"
#include "term/program.hpp"
#include "tui/controls/scrolltable/scrolltable.hpp"
#include "tui/controls/textinput/textinput.hpp"
#include "tui/msgs/msgs.hpp"

namespace sorvane::tui::typeahead {

// One choice.
struct TypeaheadItem {
  std::string Value;  // what the owner receives: a tag name, a folder ID
  std::string Label;  // what is shown
  bool New = false;   // made from the typed text

  friend bool operator==(const TypeaheadItem&, const TypeaheadItem&) = default;
};

using UnfilteredQueryFn = std::function<errors::Result<std::vector<TypeaheadItem>>()>;
using FilteredQueryFn = std::function<errors::Result<std::vector<TypeaheadItem>>(const std::string& text)>;

struct StartTypeaheadPayload {
  UnfilteredQueryFn UnfilteredQuery;  // the choices while the text is short
  FilteredQueryFn FilteredQuery;      // the choices from MinFilterChars characters on
  int MinFilterChars = 0;
  bool IncludeInput = false;  // offer the typed text as a new choice
  std::string Prompt;
  std::string Text;  // initial text
  int MaxChars = 0;  // 0: no limit
};

class TypeaheadModel {
 public:
  // A closed typeahead: input named name + "Input", choice table named
  // name + "Table" (one dynamic column, hidden header, the selected choice
  // bold and underlined), no queries, size 0.
  explicit TypeaheadModel(std::string name = "");
  static TypeaheadModel InitialModel(std::string name) { return TypeaheadModel(std::move(name)); }

  term::Cmd Init() const { return {}; }
  // Ignores every message.
  std::pair<TypeaheadModel, term::Cmd> Update(const term::Msg&) const { return {*this, {}}; }
  // The input's View, "\n\n", the table's View.
  std::string View() const;

  bool TypeaheadMode() const { return typeahead_mode_; }
  const std::string& InputName() const { return input_name_; }
  const std::string& TableName() const { return table_name_; }
  // The selected choice; an empty item when the table is empty.
  TypeaheadItem Selection() const { return table_.Selection(); }

  // Opens the typeahead with the payload's queries, prompt, text and limit
  // (the cursor after the text), empties the choice table and returns the
  // first load.
  term::Cmd StartTypeahead(StartTypeaheadPayload payload);
  // Closes the typeahead: empty unfocused input without prompt or limit.
  // The queries and the choices stay until the next StartTypeahead.
  void StopTypeahead();
  // Starts a load for the current text and returns its command. The command
  // works on copies taken now; its result is an ErrorMsg when the query
  // fails, otherwise a DataMsg for TableName() with Move DirectionStart and
  // the number of this load in Seq. Only the newest load is applied (see
  // Loaded).
  term::Cmd LoadItemsCmd();
  // Applies a load's answer: Reload(msg.Data, msg.Move) when the typeahead
  // is open, msg.Name is TableName() and msg.Seq is the newest load;
  // otherwise drops it and returns no command.
  term::Cmd Loaded(const msgs::DataMsg<TypeaheadItem>& msg);

  // Forwarded to the input; Insert and Delete return its InputChangedMsg
  // command (named InputName()).
  term::Cmd Insert(std::string_view characters) { return input_.Insert(characters); }
  term::Cmd Delete() { return input_.Delete(); }
  void MoveLeft() { input_.MoveLeft(); }
  // The input, for the editing keys beyond typing.
  textinput::TextInputModel& EditInput() { return input_; }
  void MoveRight() { input_.MoveRight(); }
  // Forwarded to the table.
  term::Cmd MoveUp() { return table_.MoveUp(); }
  term::Cmd MoveDown() { return table_.MoveDown(); }
  term::Cmd Reload(std::vector<TypeaheadItem> items, msgs::Direction move) {
    return table_.Reload(std::move(items), move);
  }
  // The table takes the whole size (cursor back to the first choice), the
  // input the width less 2.
  void Resize(int width, int height);

  const std::string& Name() const { return name_; }
  int Width() const { return width_; }
  const textinput::TextInputModel& Input() const { return input_; }
  const scrolltable::ScrolltableModel<TypeaheadItem>& Table() const { return table_; }

 private:
  std::string name_;
  int width_ = 0;
  bool typeahead_mode_ = false;
  std::string input_name_;
  std::string table_name_;
  UnfilteredQueryFn unfiltered_query_;
  FilteredQueryFn filtered_query_;
  int min_filter_chars_ = 0;
  bool include_input_ = false;
  textinput::TextInputModel input_;
  scrolltable::ScrolltableModel<TypeaheadItem> table_;
  // The number of the newest load started; loads are numbered from 1 and
  // never reused, across openings too.
  std::uint64_t load_seq_ = 0;
};

// The same as TypeaheadModel::InitialModel.
inline TypeaheadModel InitialModel(std::string name) { return TypeaheadModel::InitialModel(std::move(name)); }

}  // namespace sorvane::tui::typeahead
