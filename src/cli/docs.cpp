#include "cli/docs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "cli/ids.hpp"
#include "cli/text.hpp"

namespace sorvane::cli {

// The completion scripts' templates (completions/completion.*), compiled in.
extern const std::string_view kBashCompletionTemplate;
extern const std::string_view kZshCompletionTemplate;
extern const std::string_view kFishCompletionTemplate;

namespace {

// --- the tree as the completions walk it ---------------------------------------------

// One command with the words that reach it: "" for the root, "add book" below.
struct Node {
  std::string path;
  const CommandInfo* command;
};

void collect(const CommandInfo& command, const std::string& path, std::vector<Node>& out) {
  out.push_back({path, &command});
  for (const CommandInfo& sub : command.commands) {
    collect(sub, path.empty() ? sub.name : path + " " + sub.name, out);
  }
}

std::vector<Node> nodes(const CommandInfo& root) {
  std::vector<Node> out;
  collect(root, "", out);
  return out;
}

bool isHelp(const CommandInfo::Flag& flag) { return std::ranges::find(flag.names, "--help") != flag.names.end(); }

std::string_view kindWord(IDKind kind) {
  switch (kind) {
    case IDKind::kBook:
      return "book";
    case IDKind::kFolder:
      return "folder";
    case IDKind::kAny:
      break;
  }
  return "any";
}

// What a completion offers for a value: "choices WORD...", "ids KIND", or
// "file" (the shell's own completion of file names); "" for a switch.
std::string valueForm(const CommandInfo::Flag& flag) {
  if (flag.value.empty()) return {};
  if (flag.id) return "ids " + std::string(kindWord(*flag.id));
  if (flag.choices.empty()) return "file";
  std::string words = "choices";
  for (const auto& choice : flag.choices) words += " " + choice;
  return words;
}

std::string argumentSpec(const CommandInfo::Argument& argument) {
  return argument.id ? "ids " + std::string(kindWord(*argument.id)) : "file";
}

// The flags accepted at `node`: its own, then the root's global ones.
std::vector<const CommandInfo::Flag*> flagsAt(const CommandInfo& root, const Node& node) {
  std::vector<const CommandInfo::Flag*> out;
  out.reserve(node.command->flags.size() + root.flags.size());
  for (const auto& flag : node.command->flags) out.push_back(&flag);
  if (node.command != &root) {
    for (const auto& flag : root.flags) {
      if (flag.global) out.push_back(&flag);
    }
  }
  return out;
}

// `text` in single quotes for bash and zsh.
std::string shQuote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// `text` in single quotes for fish.
std::string fishQuote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The rows of the case statements every script is made of. `quote` writes a
// word for the shell; `row(pattern, body)` writes one case.
struct Tables {
  std::string commands;   // path -> the sub-commands
  std::string flags;      // path -> the flags
  std::string values;     // "path|flag" -> what its value completes to
  std::string arguments;  // "path|index" -> what the argument completes to
};

// Fills `tables` from `root`. `pairs(path, items)` writes the body that lists
// (word, description) pairs; `value(pattern, rule)` one row of a completion table.
Tables tables(const CommandInfo& root,
              const std::function<std::string(const std::string&,
                                              const std::vector<std::pair<std::string, std::string>>&)>& pairs,
              const std::function<std::string(const std::string&, const std::string&)>& value) {
  Tables out;
  for (const Node& node : nodes(root)) {
    std::vector<std::pair<std::string, std::string>> commands;
    commands.reserve(node.command->commands.size());
    for (const auto& sub : node.command->commands) commands.emplace_back(sub.name, sub.help);
    if (!commands.empty()) out.commands += pairs(node.path, commands);

    std::vector<std::pair<std::string, std::string>> flags;
    for (const auto* flag : flagsAt(root, node)) {
      for (const auto& name : flag->names) flags.emplace_back(name, flag->help);
    }
    out.flags += pairs(node.path, flags);

    // The global flags' values are the same after every command.
    for (const auto& flag : node.command->flags) {
      const std::string form = valueForm(flag);
      if (form.empty()) continue;
      for (const auto& name : flag.names) {
        out.values += value(flag.global ? "*|" + name : node.path + "|" + name, form);
      }
    }
    for (size_t i = 0; i < node.command->arguments.size(); ++i) {
      out.arguments += value(node.path + "|" + std::to_string(i), argumentSpec(node.command->arguments[i]));
    }
  }
  return out;
}

// A script: the template `text` with the application name and the tables in
// place of @app@, @commands@, @flags@, @values@ and @arguments@. One pass
// over the template: what is put in is never scanned again.
std::string fill(std::string_view text, const std::string& app, const Tables& t) {
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"@app@", &app},         {"@commands@", &t.commands},   {"@flags@", &t.flags},
      {"@values@", &t.values}, {"@arguments@", &t.arguments},
  };
  std::string out;
  out.reserve(text.size() + t.commands.size() + t.flags.size() + t.values.size() + t.arguments.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto* const field =
        std::ranges::find_if(fields, [&](const auto& f) { return text.substr(i).starts_with(f.first); });
    if (field != std::end(fields)) {
      out += *field->second;
      i += field->first.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A pattern of a case row in bash or zsh: `text` literally, but a leading
// "*" (the global flags' rows) still matches anything. Fish matches quoted
// patterns as patterns, and would take an unquoted "*" for file names.
std::string shPattern(const std::string& text) {
  if (text.starts_with("*")) return "*" + shQuote(text.substr(1));
  return shQuote(text);
}

// --- roff ----------------------------------------------------------------------------

// `text` safe in a roff line: backslashes and hyphens escaped, and a leading
// dot or quote kept from reading as a request.
std::string roff(std::string_view text) {
  std::string out;
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string flagTerm(const CommandInfo::Flag& flag) {
  std::string out;
  for (const auto& name : flag.names) {
    if (!out.empty()) out += ", ";
    out += "\\fB" + roff(name) + "\\fR";
  }
  if (!flag.value.empty()) out += "=\\fI" + roff(flag.value) + "\\fR";
  return out;
}

std::string flagHelp(const CommandInfo::Flag& flag) {
  std::string help = flag.help;
  if (!flag.default_value.empty()) help += " (default: " + flag.default_value + ")";
  return roff(help);
}

std::string usage(const std::string& app, const std::string& path, const CommandInfo& command) {
  std::string out = app + (path.empty() ? "" : " " + path);
  if (!command.leaf) out += " <command>";
  out += " [flags]";
  for (const auto& argument : command.arguments) out += " <" + argument.name + ">";
  return out;
}

// --- hidden words ----------------------------------------------------------------

std::optional<IDKind> parseKind(std::string_view word) {
  if (word == "book") return IDKind::kBook;
  if (word == "folder") return IDKind::kFolder;
  if (word == "any") return IDKind::kAny;
  return std::nullopt;
}

// "__complete ids KIND [--db PATH] [--prefix TEXT]"
int completeIDs(const std::vector<std::string>& args, Context& ctx) {
  if (args.size() < 4 || args[2] != "ids") return 1;
  const auto kind = parseKind(args[3]);
  if (!kind) return 1;
  std::optional<std::string> db;
  std::string prefix;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--db" && i + 1 < args.size()) {
      db = args[++i];
    } else if (args[i].starts_with("--db=")) {
      db = args[i].substr(5);
    } else if (args[i] == "--prefix" && i + 1 < args.size()) {
      prefix = args[++i];
    } else {
      return 1;
    }
  }
  auto lines = IDCompletions(db, *kind, prefix);
  if (!lines) return 1;
  (void)ctx.Writer->Write(*lines);
  return 0;
}

// "__generate man|bash|zsh|fish"
int generate(const std::vector<std::string>& args, Context& ctx, sys::Writer& err, const std::string& app) {
  const std::string_view what = args.size() == 3 ? std::string_view(args[2]) : std::string_view();
  const CommandInfo root = DescribeCommands(app);
  std::string text;
  if (what == "man") text = ManPage(root);
  if (what == "bash") text = BashCompletion(root);
  if (what == "zsh") text = ZshCompletion(root);
  if (what == "fish") text = FishCompletion(root);
  if (text.empty()) {
    WriteParseError(err, app, R"(__generate: expected one of "man", "bash", "zsh", "fish")");
    return 1;
  }
  (void)ctx.Writer->Write(text);
  return 0;
}

}  // namespace

int RunHidden(const std::vector<std::string>& args, Context& ctx, sys::Writer& err) {
  const std::string app = AppName(args.front());
  int status = 1;
  if (args[1] == "__complete") {
    status = completeIDs(args, ctx);
  } else if (args[1] == "__generate") {
    status = generate(args, ctx, err, app);
  } else {
    WriteParseError(err, app, "unknown command " + Quote(args[1]));
  }
  (void)ctx.Writer->Flush();
  return status;
}

std::string ManPage(const CommandInfo& root) {
  const std::string& app = root.name;
  std::string out;
  std::string title = roff(app);
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out += fmt::format(".TH {} 1 \"\" \"{} {}\" \"User Commands\"\n", title, roff(app), kVersion);
  out += ".SH NAME\n" + roff(app) + " \\- a local\\-first bookmarks manager\n";
  out += ".SH SYNOPSIS\n.B " + roff(app) + "\n.I command\n.RI [ flags ]\n.RI [ arguments ]\n";
  out += ".SH DESCRIPTION\n";
  out +=
      "Bookmarks and folders form a tree kept in one SQLite file, with tags, substring search and a manual "
      "order.\nEvery command prints its result as tables and boxes, or with \\fB\\-\\-formatter json\\fR as one "
      "JSON document.\n.PP\n";
  out += "Wherever a command takes the ID of a bookmark or folder, its first " + std::to_string(kMinIDPrefix) +
         " or more characters, in either case, will do when they start the ID of one item only.\n";
  out += ".SH FLAGS\nThese are accepted after every command word too, except \\fB\\-\\-version\\fR.\n";
  for (const auto& flag : root.flags) out += ".TP\n" + flagTerm(flag) + "\n" + flagHelp(flag) + "\n";
  out += ".SH COMMANDS\n";
  for (const Node& node : nodes(root)) {
    const CommandInfo& command = *node.command;
    if (!command.leaf) continue;
    out += ".SS \"" + roff(usage(app, node.path, command)) + "\"\n" + roff(command.help) + "\n";
    for (const auto& argument : command.arguments) {
      out += ".TP\n\\fI" + roff(argument.name) + "\\fR\n" + roff(argument.help) + "\n";
    }
    for (const auto& flag : command.flags) {
      if (!isHelp(flag)) out += ".TP\n" + flagTerm(flag) + "\n" + flagHelp(flag) + "\n";
    }
  }
  out += ".SH FILES\n";
  out +=
      ".TP\n.I ~/.sorvane/bookmarks.db\nThe database, unless \\fB\\-\\-db\\fR names another or the configuration "
      "sets one (\\fB" +
      roff(app) + " config db set\\fR).\n";
  out += ".TP\n.I ~/.sorvane/sorvane.toml\nThe configuration.\n";
  out += ".PP\nIn a snap both live in the folder \\fBSNAP_USER_COMMON\\fR names instead of the home folder.\n";
  out += ".SH EXIT STATUS\n";
  out +=
      "0 when the command succeeded, and after \\fB\\-\\-help\\fR.\n"
      "1 when the command line could not be parsed (the message goes to standard error) or the command "
      "failed (the message goes to standard output, in the chosen format).\n";
  return out;
}

std::string BashCompletion(const CommandInfo& root) {
  const std::string& app = root.name;
  const auto t = tables(
      root,
      [](const std::string& path, const std::vector<std::pair<std::string, std::string>>& items) {
        std::string words;
        for (const auto& [word, help] : items) words += (words.empty() ? "" : " ") + word;
        return fmt::format("    {}) echo {} ;;\n", shQuote(path), shQuote(words));
      },
      [](const std::string& key, const std::string& form) {
        return fmt::format("    {}) echo {} ;;\n", shPattern(key), shQuote(form));
      });
  return fill(kBashCompletionTemplate, app, t);
}

std::string ZshCompletion(const CommandInfo& root) {
  const std::string& app = root.name;
  const auto t = tables(
      root,
      [](const std::string& path, const std::vector<std::pair<std::string, std::string>>& items) {
        std::string words;
        for (const auto& [word, help] : items) words.append(" ").append(shQuote(fmt::format("{}:{}", word, help)));
        return fmt::format("    ({}) reply=({}) ;;\n", shQuote(path), words.substr(1));
      },
      [](const std::string& key, const std::string& form) {
        return fmt::format("    ({}) REPLY={} ;;\n", shPattern(key), shQuote(form));
      });
  return fill(kZshCompletionTemplate, app, t);
}

std::string FishCompletion(const CommandInfo& root) {
  const std::string& app = root.name;
  const auto t = tables(
      root,
      [](const std::string& path, const std::vector<std::pair<std::string, std::string>>& items) {
        std::string out = fmt::format("    case {}\n", fishQuote(path));
        for (const auto& [word, help] : items) {
          out += fmt::format("      printf '%s\\t%s\\n' {} {}\n", fishQuote(word), fishQuote(help));
        }
        return out;
      },
      [](const std::string& key, const std::string& form) {
        return fmt::format("    case {}\n      echo {}\n", fishQuote(key), fishQuote(form));
      });
  return fill(kFishCompletionTemplate, app, t);
}

}  // namespace sorvane::cli
