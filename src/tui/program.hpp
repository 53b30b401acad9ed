#pragma once

// The terminal interface as one runnable program: the books view inside the
// shell, drawn on the terminal's alternate screen.

#include <optional>

#include "errors/error.hpp"
#include "term/program.hpp"
#include "tui/shell.hpp"
#include "tui/views/booksview/booksview.hpp"

namespace sorvane::tui {

class TerminalProgram {
 public:
  TerminalProgram(model<booksview::Model> root, term::ProgramOptions options)
      : root_(std::move(root)), options_(std::move(options)) {}

  // Runs until the user quits; returns the error the user quit from when
  // the error view was on screen then (the caller reports it and ends with a
  // failure status), nothing otherwise. Errors: the terminal could not be
  // set up or read (standard input or output not a terminal among them).
  errors::Result<std::optional<errors::Error>> Run() const;

  const model<booksview::Model>& Root() const { return root_; }

 private:
  model<booksview::Model> root_;
  term::ProgramOptions options_;
};

// The books view of `env` in a new shell, starting in the books view.
TerminalProgram Program(booksview::Env env = {}, term::ProgramOptions options = {});

}  // namespace sorvane::tui
