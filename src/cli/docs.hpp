#pragma once

// The manual page and the shell completions, generated from the command tree
// (DescribeCommands) when the program is built, so that they always say what
// --help says; and the hidden command words that produce them.

#include <string>
#include <string_view>
#include <vector>

#include "cli/context.hpp"
#include "cli/parser.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {

// Command words starting with this are the program's own, for its build and
// its shell completions; they are in no help and no completion:
//   __generate man|bash|zsh|fish   the manual page or a completion script
//   __complete ids book|folder|any [--db PATH]
//                                  "ID<tab>NAME" lines of the items of a kind
inline constexpr std::string_view kHiddenPrefix = "__";

// Runs a hidden command word: `args` as for Execute, args[1] the word. The
// output goes to ctx.Writer. Returns 0, or 1 after an unknown word or
// argument (reported on `err` as a parse error) or a failure to read the
// items (reported nowhere: a completion offers nothing).
int RunHidden(const std::vector<std::string>& args, Context& ctx, sys::Writer& err);

// The manual page of `root` in roff (man(7)).
std::string ManPage(const CommandInfo& root);

// Completion scripts. Commands and flags come from `root`; IDs are asked of
// the program ("__complete ids") when the completion runs, from the database
// named by a --db typed on the line.
std::string BashCompletion(const CommandInfo& root);
std::string ZshCompletion(const CommandInfo& root);
std::string FishCompletion(const CommandInfo& root);

}  // namespace sorvane::cli
