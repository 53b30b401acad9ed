#pragma once

// The bottom band of the books view: a text input line used for searching
// and for entering names and URLs, the hint "Help: ?" at its right end, and
// a right-aligned line listing the filters in effect, under a heavy rule.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/program.hpp"
#include "tui/controls/textinput/textinput.hpp"

namespace sorvane::tui::footer {

class FooterModel {
 public:
  // The input is named name + "Input".
  explicit FooterModel(std::string name);

  term::Cmd Init() const { return {}; }
  // Ignores every message.
  std::pair<FooterModel, term::Cmd> Update(const term::Msg&) const { return {*this, {}}; }
  // Three lines `width` wide: a heavy rule in colour 5; the input (drawn
  // also when input mode is off, as an empty field) followed by "Help: ?" in
  // colour 3; the filters joined with ", " (or "No filters applied") in
  // colour 2, right-aligned, cut to width − 4 columns when a width is set.
  // The position and the status, when set, stand at the left of the filter
  // line, in the room the filters leave (the status in colour 3).
  std::string View() const;

  bool InputMode() const { return input_mode_; }
  const std::string& InputName() const { return input_name_; }
  // The input's text.
  const std::string& Text() const { return input_.Text(); }

  // Opens the input with a prompt, an initial text (the cursor after it)
  // and a character limit (0: none).
  void StartInputMode(std::string prompt, std::string text, int max_chars);
  // Closes the input: empty, unfocused, no prompt, no limit.
  void StopInputMode();
  // Forwarded to the input; Insert and Delete return its InputChangedMsg
  // command.
  term::Cmd Insert(std::string_view characters) { return input_.Insert(characters); }
  term::Cmd Delete() { return input_.Delete(); }
  void MoveLeft() { input_.MoveLeft(); }
  void MoveRight() { input_.MoveRight(); }
  void SetFilters(std::vector<std::string> filters) { filters_ = std::move(filters); }
  // Where the cursor is ("41/3125"); empty for none.
  void SetPosition(std::string text) { position_ = std::move(text); }
  // A short message about the last key or the running edit; empty for none.
  void SetStatus(std::string text) { status_ = std::move(text); }
  const std::string& Status() const { return status_; }
  // The input, for the editing keys beyond typing.
  textinput::TextInputModel& EditInput() { return input_; }
  // The footer `width` wide; the input 9 columns narrower, leaving room for
  // the hint.
  void Resize(int width);

  const std::string& Name() const { return name_; }
  int Width() const { return width_; }
  const std::vector<std::string>& Filters() const { return filters_; }
  const textinput::TextInputModel& Input() const { return input_; }

 private:
  std::string name_;
  int width_ = 0;
  bool input_mode_ = false;
  std::vector<std::string> filters_;
  std::string position_;
  std::string status_;
  std::string input_name_;
  textinput::TextInputModel input_;
};

}  // namespace sorvane::tui::footer
