#pragma once

// The view the shell switches to when an operation fails: the error's
// message; "esc" or "enter" goes back to the listing, "q" or "ctrl+c" quits.

#include <optional>
#include <string>
#include <utility>

#include "errors/error.hpp"
#include "term/program.hpp"

namespace sorvane::tui::errorview {

class Model {
 public:
  // No error, width 0.
  Model() = default;

  term::Cmd Init() const { return {}; }
  // ErrorMsg: keeps its error and returns a command whose result is
  // ViewMsg{ViewError}. WindowSizeMsg: keeps the width. Key "q" or
  // "ctrl+c": the quit command. Key "esc" or "enter": forgets the error and
  // returns a command whose result is ViewMsg{ViewBooks}. Anything else: no
  // change, no command.
  std::pair<Model, term::Cmd> Update(const term::Msg& msg) const;
  // "Error: " and the error's message, wrapped at `width` (0: no wrapping),
  // then a blank line and the keys that leave the view.
  std::string View() const;

  const std::optional<errors::Error>& Err() const { return err_; }
  int Width() const { return width_; }

 private:
  std::optional<errors::Error> err_;
  int width_ = 0;
};

using model = Model;

}  // namespace sorvane::tui::errorview
