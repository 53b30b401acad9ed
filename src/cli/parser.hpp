#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/context.hpp"
#include "cli/ids.hpp"
#include "cli/main.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {

// Parses `args` (argument 0, the program path, first) into a fresh command
// tree, fills `ctx.DB` and `ctx.Formatter` from the global flags and runs the
// chosen command. Returns the exit status:
//  - 1 after a parse error, written to `err` as "APP: error: MESSAGE" (APP
//    the last element of argument 0, continuation lines indented under the
//    message) with no usage text;
//  - 0 after --help/-h, the help of the command reached written to ctx.Writer;
//  - 1 when the command called ctx.ReturnCode(1) (ctx.ReturnCode is called
//    as well), else 0.
int Execute(const std::vector<std::string>& args, Context& ctx, sys::Writer& err);

// The pieces of one value of a list flag: split at ",", a backslash before a
// comma keeps the comma, a backslash before anything else stays, and an empty
// last piece is dropped ("a,b" -> a b; "a\,b" -> "a,b"; "a," -> a; "" -> none).
std::vector<std::string> SplitList(std::string_view value);

// Writes "APP: error: MESSAGE" and a line break to `err`; every further line
// of a message that spans several is indented to stand under the first.
void WriteParseError(sys::Writer& err, std::string_view app, std::string_view message);

// The parser's application name: the last element of `arg0` as given.
std::string AppName(std::string_view arg0);

// One command of the tree as the parser knows it: what the manual page and
// the shell completions are generated from, so that they say what --help says.
struct CommandInfo {
  struct Flag {
    std::vector<std::string> names;    // "-h", "--help"
    std::string value;                 // the value's name ("TEXT"); empty for a switch
    std::vector<std::string> choices;  // the allowed values, when limited
    std::string default_value;         // empty when none
    std::string help;
    std::optional<IDKind> id;  // the items the value names, when it is an ID
    bool global = false;       // a root flag that every command accepts too
  };
  struct Argument {
    std::string name;
    std::string help;
    std::optional<IDKind> id;
  };

  std::string name;  // the command word; the application name at the root
  std::string help;
  bool leaf = false;
  std::vector<Flag> flags;  // at the root: the global flags, --help and --version
  std::vector<Argument> arguments;
  std::vector<CommandInfo> commands;
};

// The whole command tree, every command in the order of the help, under the
// application name `app`.
CommandInfo DescribeCommands(std::string_view app);

}  // namespace sorvane::cli
