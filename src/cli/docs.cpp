#include "cli/docs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "cli/ids.hpp"
#include "cli/text.hpp"

namespace sorvane::cli {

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

// A script: `text` with the application name and the tables in place of
// {app}, {commands}, {flags}, {values} and {arguments}.
std::string fill(std::string_view text, const std::string& app, const Tables& t) {
  return fmt::format(fmt::runtime(text), fmt::arg("app", app), fmt::arg("commands", t.commands),
                     fmt::arg("flags", t.flags), fmt::arg("values", t.values), fmt::arg("arguments", t.arguments));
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

// "__complete ids KIND [--db PATH]"
int completeIDs(const std::vector<std::string>& args, Context& ctx) {
  if (args.size() < 4 || args[2] != "ids") return 1;
  const auto kind = parseKind(args[3]);
  if (!kind) return 1;
  std::optional<std::string> db;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--db" && i + 1 < args.size()) {
      db = args[++i];
    } else if (args[i].starts_with("--db=")) {
      db = args[i].substr(5);
    } else {
      return 1;
    }
  }
  auto lines = IDCompletions(db, *kind);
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
  return fill(R"sh(# bash completion for {app}, generated from its command tree.

# The sub-commands after the command words $1.
_{app}_commands() {{
  case $1 in
{commands}  esac
}}

# The flags accepted after the command words $1.
_{app}_flags() {{
  case $1 in
{flags}  esac
}}

# What follows flag $2 after the command words $1: "choices WORD...", "ids
# KIND" or "file"; nothing for a switch.
_{app}_value() {{
  case "$1|$2" in
{values}  esac
}}

# What the argument at index $2 of the command $1 is: "ids KIND" or "file".
_{app}_argument() {{
  case "$1|$2" in
{arguments}  esac
}}

_{app}() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} exe=${{COMP_WORDS[0]/#\~/$HOME}} cmdpath= word spec expect= i n=0
  local -a db=()
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${{COMP_WORDS[i]}}
    if [[ -n $expect ]]; then
      # bash splits "--flag=value" at the "=".
      [[ $word == = ]] && continue
      [[ $expect == --db ]] && db=(--db "${{word/#\~/$HOME}}")
      expect=
      continue
    fi
    case $word in
      --db=*) db=(--db "${{word#--db=}}") ;;
      -*=*) ;;
      -*) [[ -n $(_{app}_value "$cmdpath" "$word") ]] && expect=$word ;;
      *)
        if [[ " $(_{app}_commands "$cmdpath") " == *" $word "* ]]; then
          cmdpath=${{cmdpath:+$cmdpath }}$word
        else
          ((n++))
        fi
        ;;
    esac
  done
  [[ $cur == = ]] && cur=
  if [[ -n $expect ]]; then
    spec=$(_{app}_value "$cmdpath" "$expect")
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_{app}_flags "$cmdpath")" -- "$cur")
    return
  elif [[ -n $(_{app}_commands "$cmdpath") ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_{app}_commands "$cmdpath")" -- "$cur")
    return
  else
    spec=$(_{app}_argument "$cmdpath" "$n")
  fi
  case $spec in
    choices\ *) mapfile -t COMPREPLY < <(compgen -W "${{spec#choices }}" -- "$cur") ;;
    ids\ *)
      mapfile -t COMPREPLY < <(compgen -W "$("$exe" __complete ids "${{spec#ids }}" "${{db[@]}}" 2>/dev/null | cut -f1)" -- "$cur")
      ;;
  esac
}}
complete -o default -F _{app} {app}
)sh",
              app, t);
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
  return fill(R"sh(#compdef {app}
# zsh completion for {app}, generated from its command tree.

# The sub-commands after the command words $1, as "word:description".
_{app}_commands() {{
  reply=()
  case $1 in
{commands}  esac
}}

# The flags accepted after the command words $1, as "flag:description".
_{app}_flags() {{
  reply=()
  case $1 in
{flags}  esac
}}

# What follows flag $2 after the command words $1: "choices WORD...", "ids
# KIND" or "file"; nothing for a switch.
_{app}_value() {{
  REPLY=
  case "$1|$2" in
{values}  esac
}}

# What the argument at index $2 of the command $1 is: "ids KIND" or "file".
_{app}_argument() {{
  REPLY=
  case "$1|$2" in
{arguments}  esac
}}

_{app}() {{
  local cur=${{words[CURRENT]}} cmdpath= word spec expect= i n=0 REPLY
  local -a db reply items
  for ((i = 2; i < CURRENT; i++)); do
    word=${{words[i]}}
    if [[ -n $expect ]]; then
      [[ $expect == --db ]] && db=(--db ${{~word}})
      expect=
      continue
    fi
    case $word in
      (--db=*) db=(--db ${{~word#--db=}}) ;;
      (-*=*) ;;
      (-*) _{app}_value "$cmdpath" "$word"; [[ -n $REPLY ]] && expect=$word ;;
      (*)
        _{app}_commands "$cmdpath"
        if (( ${{reply[(I)$word:*]}} )); then
          cmdpath=${{cmdpath:+$cmdpath }}$word
        else
          (( n++ ))
        fi
        ;;
    esac
  done
  if [[ -z $expect && $cur == -*=* ]]; then
    expect=${{cur%%=*}}
    compset -P '*='
  fi
  if [[ -n $expect ]]; then
    _{app}_value "$cmdpath" "$expect"
    spec=$REPLY
  elif [[ $cur == -* ]]; then
    _{app}_flags "$cmdpath"
    _describe -t flags flag reply
    return
  else
    _{app}_commands "$cmdpath"
    if (( $#reply )); then
      _describe -t commands command reply
      return
    fi
    _{app}_argument "$cmdpath" $n
    spec=$REPLY
  fi
  case $spec in
    (choices\ *)
      items=(${{=spec#choices }})
      _describe -t values value items
      ;;
    (ids\ *)
      items=(${{(f)"$(${{~words[1]}} __complete ids ${{spec#ids }} $db 2>/dev/null)"}})
      items=(${{items/$'\t'/:}})
      _describe -t ids ID items
      ;;
    (file) _files ;;
  esac
}}

_{app} "$@"
)sh",
              app, t);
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
      [](const std::string& key, const std::string& spec) {
        return fmt::format("    case {}\n      echo {}\n", fishQuote(key), fishQuote(spec));
      });
  return fill(R"sh(# fish completion for {app}, generated from its command tree.

# The sub-commands after the command words $argv[1], as "word<tab>description".
function __{app}_commands
  switch $argv[1]
{commands}  end
end

# The flags accepted after the command words $argv[1], as "flag<tab>description".
function __{app}_flags
  switch $argv[1]
{flags}  end
end

# What follows flag $argv[2] after the command words $argv[1]: "choices
# WORD...", "ids KIND" or "file"; nothing for a switch.
function __{app}_value
  switch "$argv[1]|$argv[2]"
{values}  end
end

# What the argument at index $argv[2] of the command $argv[1] is: "ids KIND"
# or "file".
function __{app}_argument
  switch "$argv[1]|$argv[2]"
{arguments}  end
end

function __{app}_complete
  set -l words (commandline -opc)
  set -l cur (commandline -ct)
  set -l cmdpath ''
  set -l expect ''
  set -l db
  set -l n 0
  for word in $words[2..-1]
    if test -n "$expect"
      test "$expect" = --db; and set db --db $word
      set expect ''
      continue
    end
    switch $word
      case '--db=*'
        set db --db (string replace -- --db= '' $word)
      case '-*=*'
      case '-*'
        set -l spec (__{app}_value "$cmdpath" $word)
        if test -n "$spec"
          set expect $word
        end
      case '*'
        if contains -- $word (__{app}_commands "$cmdpath" | string replace -r '\t.*' '')
          set cmdpath (string trim -- "$cmdpath $word")
        else
          set n (math $n + 1)
        end
    end
  end
  set -l prefix ''
  if test -z "$expect"; and string match -qr -- '^-[^=]*=' $cur
    set expect (string replace -r -- '=.*' '' $cur)
    set prefix "$expect="
  end
  set -l spec
  if test -n "$expect"
    set spec (__{app}_value "$cmdpath" $expect)
  else if string match -q -- '-*' $cur
    __{app}_flags "$cmdpath"
    return
  else
    set -l commands (__{app}_commands "$cmdpath")
    if test (count $commands) -gt 0
      printf '%s\n' $commands
      return
    end
    set spec (__{app}_argument "$cmdpath" $n)
  end
  switch "$spec"
    case 'choices *'
      for choice in (string split ' ' -- (string replace 'choices ' '' -- $spec))
        echo $prefix$choice
      end
    case 'ids *'
      $words[1] __complete ids (string replace 'ids ' '' -- $spec) $db 2>/dev/null | string replace -r -- '^' $prefix
    case file
      __fish_complete_path (string replace -- $prefix '' $cur) | string replace -r -- '^' $prefix
  end
end

complete -c {app} -f -a '(__{app}_complete)'
)sh",
              app, t);
}

}  // namespace sorvane::cli
