#include "tui/program.hpp"

namespace sorvane::tui {

errors::Result<void> TerminalProgram::Run() const {
  auto ended = term::Run(root_, options_);
  if (!ended) return std::unexpected(ended.error());
  return {};
}

TerminalProgram Program(booksview::Env env, term::ProgramOptions options) {
  options.alt_screen = true;
  return TerminalProgram(model<booksview::Model>(booksview::InitialModel(std::move(env))), std::move(options));
}

}  // namespace sorvane::tui
