#pragma once

// The view the shell switches to for good once an operation fails: the
// error's message, and "q" or "ctrl+c" to quit.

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
  // "ctrl+c": the quit command. Anything else: no change, no command.
  std::pair<Model, term::Cmd> Update(const term::Msg& msg) const;
  // "Error: " and the error's message, wrapped at `width` (0: no wrapping).
  std::string View() const;

  const std::optional<errors::Error>& Err() const { return err_; }
  int Width() const { return width_; }

 private:
  std::optional<errors::Error> err_;
  int width_ = 0;
};

using model = Model;

}  // namespace sorvane::tui::errorview
