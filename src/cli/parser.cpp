#include "cli/parser.hpp"
#include "cli/progress.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"
#include "cli/docs.hpp"
#include "cli/ids.hpp"
#include "cli/text.hpp"
#include "sys/system.hpp"

namespace sorvane::cli {

namespace {

constexpr std::string_view kHelpFlag = "-h,--help";
// How long a write waits for another program's write, and after how long
// of waiting it says so.
constexpr std::chrono::seconds kWriteWait{30};
constexpr std::chrono::seconds kWaitNotice{1};
constexpr std::string_view kHelpText = "Show context-sensitive help.";
// The root's alone: the commands' help does not list it among the global flags.
constexpr std::string_view kVersionFlag = "--version";

std::string quoteList(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += Quote(name);
  }
  return out;
}

// The command tree as the parser sees it, with what the help and the checks
// after parsing need to know about each node.
class Tree {
 public:
  // A value of a leaf that names a bookmark or folder: exactly one of the
  // two targets is set.
  struct IDValue {
    std::string* whole;
    std::optional<std::string>* optional;
    IDKind kind;
  };

  struct Leaf {
    CLI::App* app;
    std::function<RunResult(Context&)> run;
    std::vector<CLI::Option*> positionals;
    std::vector<IDValue> ids;
  };

  // What the help cannot tell of an option: its allowed values and the
  // items it names.
  struct OptionInfo {
    std::vector<std::string> choices;
    std::optional<IDKind> id;
  };

  explicit Tree(CLI::App& root) : root_(root) {}

  // A command with sub-commands. It takes at most one, so that a command
  // word after a leaf is an unexpected argument rather than a second command.
  CLI::App* group(CLI::App* parent, std::string name, std::string help) {
    auto* app = parent->add_subcommand(std::move(name), std::move(help));
    app->require_subcommand(0, 1);
    return app;
  }

  template <class Cmd>
  CLI::App* leaf(CLI::App* parent, std::string name, std::string help, const Cmd& cmd) {
    auto* app = parent->add_subcommand(std::move(name), std::move(help));
    leaves_.push_back(Leaf{app, [&cmd](Context& ctx) { return cmd.Run(ctx); }, {}});
    return app;
  }

  // A flag with a value; the last one given wins.
  CLI::Option* text(CLI::App* app, std::string name, std::optional<std::string>& target, std::string help) {
    auto* opt = app->add_option(
        std::move(name),
        [&target](const CLI::results_t& values) {
          target = values.back();
          return true;
        },
        std::move(help));
    opt->type_name("TEXT")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return opt;
  }

  // A flag whose value names a bookmark or folder of `kind`.
  void id(CLI::App* app, std::string name, std::optional<std::string>& target, IDKind kind, std::string help) {
    info_[text(app, std::move(name), target, std::move(help))].id = kind;
    if (Leaf* leaf = findLeaf(app)) leaf->ids.push_back({nullptr, &target, kind});
  }

  // A flag that may be given several times; every value is split at commas.
  void list(CLI::App* app, std::string name, std::vector<std::string>& target, std::string help) {
    auto* opt = app->add_option(
        std::move(name),
        [&target](const CLI::results_t& values) {
          for (const auto& value : values) {
            for (auto& piece : SplitList(value)) target.push_back(std::move(piece));
          }
          return true;
        },
        std::move(help));
    opt->type_name("TEXT,...")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }

  void flag(CLI::App* app, std::string name, bool& target, std::string help) {
    app->add_flag(std::move(name), target, std::move(help));
  }

  // An integer flag; the value must be a whole number that fits 64 bits.
  void integer(CLI::App* app, std::string name, std::function<void(std::int64_t)> assign, std::string help) {
    auto* opt = app->add_option(
        std::move(name),
        [assign = std::move(assign)](const CLI::results_t& values) {
          assign(*parseInteger(values.back()));
          return true;
        },
        std::move(help));
    opt->type_name("INT")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    opt->check(CLI::Validator(
        [](std::string& value) -> std::string {
          if (parseInteger(value)) return {};
          return "expected a whole number, got " + Quote(value);
        },
        ""));
  }

  // A flag whose value must be one of `values`; `target` holds the default.
  void enumeration(CLI::App* app, std::string name, std::string& target, std::vector<std::string> values,
                   std::string help) {
    oneOf(app, std::move(name), target, std::move(values), std::move(help),
          [&target](const std::string& given) { target = given; });
  }

  // The same for a flag that names a value of E, spelled as `texts` pairs
  // them; `target` holds the default.
  template <class E, size_t N>
  void enumeration(CLI::App* app, std::string name, E& target,
                   const std::array<std::pair<std::string_view, E>, N>& texts, std::string help) {
    std::vector<std::string> values;
    std::string shown_default;
    for (const auto& [text, value] : texts) {
      values.emplace_back(text);
      if (value == target) shown_default = text;
    }
    oneOf(app, std::move(name), shown_default, std::move(values), std::move(help),
          [&target, texts](const std::string& given) {
            for (const auto& [text, value] : texts) {
              if (given == text) target = value;
            }
          });
  }

  // A flag whose value must be one of `values`, handed to `assign`;
  // `shown_default` is the default as the help shows it.
  void oneOf(CLI::App* app, std::string name, const std::string& shown_default, std::vector<std::string> values,
             std::string help, std::function<void(const std::string&)> assign) {
    std::string shown;
    for (const auto& value : values) shown += (shown.empty() ? "" : "|") + value;
    auto* opt = app->add_option(
        std::move(name),
        [assign = std::move(assign)](const CLI::results_t& given) {
          assign(given.back());
          return true;
        },
        std::move(help));
    opt->type_name(shown)->default_str(shown_default)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    opt->check(CLI::Validator(
        [values](std::string& value) -> std::string {
          for (const auto& allowed : values) {
            if (value == allowed) return {};
          }
          return "must be one of " + quoteList(values) + " but got " + Quote(value);
        },
        ""));
    info_[opt].choices = std::move(values);
  }

  // A required argument; its absence is reported after parsing.
  CLI::Option* positional(CLI::App* app, std::string name, std::string& target, std::string help) {
    auto* opt = app->add_option(
        std::move(name),
        [&target](const CLI::results_t& values) {
          target = values.back();
          return true;
        },
        std::move(help));
    opt->type_name("");
    if (Leaf* leaf = findLeaf(app)) leaf->positionals.push_back(opt);
    return opt;
  }

  // A required argument that takes every remaining word.
  void positionalWords(CLI::App* app, std::string name, std::vector<std::string>& target, std::string help) {
    auto* opt = app->add_option(
        std::move(name),
        [&target](const CLI::results_t& values) {
          target.insert(target.end(), values.begin(), values.end());
          return true;
        },
        std::move(help));
    opt->type_name("")->expected(1, -1)->allow_extra_args();
    if (Leaf* leaf = findLeaf(app)) leaf->positionals.push_back(opt);
  }

  // A required argument that names a bookmark or folder of `kind`.
  void positionalID(CLI::App* app, std::string name, std::string& target, IDKind kind, std::string help) {
    info_[positional(app, std::move(name), target, std::move(help))].id = kind;
    if (Leaf* leaf = findLeaf(app)) leaf->ids.push_back({&target, nullptr, kind});
  }

  const Leaf* findLeaf(const CLI::App* app) const {
    for (const auto& leaf : leaves_) {
      if (leaf.app == app) return &leaf;
    }
    return nullptr;
  }
  Leaf* findLeaf(const CLI::App* app) { return const_cast<Leaf*>(std::as_const(*this).findLeaf(app)); }

  OptionInfo info(const CLI::Option* opt) const {
    const auto found = info_.find(opt);
    return found == info_.end() ? OptionInfo{} : found->second;
  }

  CLI::App& root() { return root_; }

 private:
  static std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
  }

  CLI::App& root_;
  std::vector<Leaf> leaves_;
  std::map<const CLI::Option*, OptionInfo> info_;
};

// The three listings share their flags; their help texts differ only in what
// is listed: `items` ("bookmarks") and one of them, `item` ("bookmark").
void listingFlags(Tree& tree, CLI::App* app, ListingFlags& cmd, std::string_view items, std::string_view item,
                  bool health = false) {
  tree.id(app, "--folder", cmd.Folder, IDKind::kFolder, fmt::format("Folder to list {} in.", items));
  tree.flag(app, "--no-folder", cmd.NoFolder, fmt::format("List top level {}.", items));
  tree.id(app, "--after", cmd.After, IDKind::kAny, fmt::format("ID of {} to return results after.", item));
  tree.text(app, "--query", cmd.Query, fmt::format("Query to search {} by.", items));
  tree.list(app, "--tag", cmd.Tag, fmt::format("Tag to filter {} by.", items));
  tree.enumeration(app, "--order", cmd.Order, kOrderTexts, "Field results are ordered on: modified/name/manual.");
  tree.enumeration(app, "--dir", cmd.Dir, kDirectionTexts, "Direction results are ordered by: asc/desc.");
  tree.integer(
      app, "--first", [&cmd](std::int64_t v) { cmd.First = v; }, fmt::format("The max number of {} to return.", items));
  if (health) {
    tree.enumeration(app, "--health", cmd.Health, kHealthTexts,
                     "Only bookmarks whose last link check found: ok/redirected/gone/error/unchecked.");
    // The values are in the help text; listed as the type they would widen
    // every other row of the listing's help.
    app->get_option("--health")->type_name("STATE");
  }
}

// The sub-tree of one top-level command. The top-level commands themselves
// always exist (the root's help lists them); what lies below is built only
// for the command the arguments name, since building costs start-up time.
// Which commands of a group get their flags and arguments: every command
// names itself, and those left out are only named (enough for the parser to
// tell a command from a typing error and for the group's help).
using Wanted = std::function<bool(std::string_view)>;

void buildAdd(Tree& t, CLI::App* g, AddCmd& cmd, const Wanted& wanted) {
  auto* book = t.leaf(g, "book", "Add a bookmark.", cmd.Book);
  auto* folder = t.leaf(g, "folder", "Add a folder.", cmd.Folder);
  auto* tag = t.leaf(g, "tag", "Add tags to a bookmark.", cmd.Tag);
  if (wanted("book")) {
    t.id(book, "--folder", cmd.Book.Folder, IDKind::kFolder, "Folder to add this bookmark to.");
    t.text(book, "--name", cmd.Book.Name, "Name for the bookmark.");
    t.text(book, "--description", cmd.Book.Description, "Description of the bookmark.");
    t.list(book, "--tag", cmd.Book.Tag, "Tag to apply to the bookmark.");
    t.flag(book, "--fetch", cmd.Book.Fetch, "Read the name and description from the page.");
    t.positional(book, "url", cmd.Book.URL, "URL of the bookmark.");
  }
  if (wanted("folder")) {
    t.id(folder, "--folder", cmd.Folder.Folder, IDKind::kFolder, "Folder to add this folder to.");
    t.positional(folder, "name", cmd.Folder.Name, "Name for the folder.");
  }
  if (wanted("tag")) {
    t.list(tag, "--tag", cmd.Tag.Tag, "Tag to apply to the bookmark.");
    t.positionalID(tag, "id", cmd.Tag.ID, IDKind::kBook, "ID of the bookmark to add tags to.");
  }
}

void buildRemove(Tree& t, CLI::App* g, RemoveCmd& cmd, const Wanted& wanted) {
  auto* book = t.leaf(g, "book", "Remove a bookmark.", cmd.Book);
  auto* folder = t.leaf(g, "folder", "Remove a folder.", cmd.Folder);
  auto* tag = t.leaf(g, "tag", "Remove tags from a bookmark.", cmd.Tag);
  if (wanted("book")) t.positionalID(book, "id", cmd.Book.ID, IDKind::kBook, "ID of the bookmark to remove.");
  if (wanted("folder")) t.positionalID(folder, "id", cmd.Folder.ID, IDKind::kFolder, "ID of the folder to remove.");
  if (wanted("tag")) {
    t.list(tag, "--tag", cmd.Tag.Tag, "Tag to remove from the bookmark.");
    t.positionalID(tag, "id", cmd.Tag.ID, IDKind::kBook, "ID of the bookmark to remove tags from.");
  }
}

void buildUpdate(Tree& t, CLI::App* g, UpdateCmd& cmd, const Wanted& wanted) {
  auto& b = cmd.Book;
  auto& f = cmd.Folder;
  auto* book = t.leaf(g, "book", "Update a bookmark.", b);
  auto* folder = t.leaf(g, "folder", "Update a folder.", f);
  if (wanted("book")) {
    t.id(book, "--folder", b.Folder, IDKind::kFolder, "Folder to move this bookmark to.");
    t.flag(book, "--no-folder", b.NoFolder, "Remove the parent folder.");
    t.text(book, "--name", b.Name, "New name for this bookmark.");
    t.text(book, "--description", b.Description, "New description for this bookmark.");
    t.flag(book, "--no-description", b.NoDescription, "Remove the description.");
    t.text(book, "--url", b.URL, "New URL for this bookmark.");
    t.id(book, "--before", b.Before, IDKind::kAny, "Book to order this bookmark before.");
    t.id(book, "--after", b.After, IDKind::kAny, "Book to order this bookmark after.");
    t.flag(book, "--fetch", b.Fetch, "Read the name and description from the page.");
    t.positionalID(book, "id", b.ID, IDKind::kBook, "ID of the bookmark to update.");
  }
  if (wanted("folder")) {
    t.text(folder, "--name", f.Name, "New name for this folder.");
    t.id(folder, "--folder", f.Folder, IDKind::kFolder, "Folder to move this folder to.");
    t.flag(folder, "--no-folder", f.NoFolder, "Remove the parent folder.");
    t.id(folder, "--before", f.Before, IDKind::kAny, "Book to order this bookmark before.");
    t.id(folder, "--after", f.After, IDKind::kAny, "Book to order this bookmark after.");
    t.positionalID(folder, "id", f.ID, IDKind::kFolder, "ID of the folder to update.");
  }
}

void buildList(Tree& t, CLI::App* g, ListCmd& cmd, const Wanted& wanted) {
  auto* all = t.leaf(g, "all", "List bookmarks and folders.", cmd.All);
  auto* books = t.leaf(g, "books", "List bookmarks.", cmd.Books);
  auto* folders = t.leaf(g, "folders", "List folders.", cmd.Folders);
  auto& tg = cmd.Tags;
  auto* tags = t.leaf(g, "tags", "List tags.", tg);
  auto* parents = t.leaf(g, "parent-names", "List parent names.", cmd.ParentNames);
  if (wanted("all")) listingFlags(t, all, cmd.All, "bookmarks/folders", "bookmark/folder", true);
  if (wanted("books")) listingFlags(t, books, cmd.Books, "bookmarks", "bookmark", true);
  if (wanted("folders")) listingFlags(t, folders, cmd.Folders, "folders", "folder");
  if (wanted("tags")) {
    t.text(tags, "--query", tg.Query, "Query to search tags by.");
    t.text(tags, "--after", tg.After, "ID of tags to return results after.");
    t.enumeration(tags, "--dir", tg.Dir, kDirectionTexts, "Direction results are ordered by: asc/desc.");
    t.integer(tags, "--first", [&tg](std::int64_t v) { tg.First = v; }, "The max number of tags to return.");
  }
  if (wanted("parent-names")) {
    t.positionalID(parents, "id", cmd.ParentNames.ID, IDKind::kAny,
                   "ID of the bookmark/folder to the parent names of.");
  }
}

void buildGet(Tree& t, CLI::App* g, GetCmd& cmd) {
  auto* all = t.leaf(g, "all", "Get a bookmark or folder.", cmd.All);
  t.positionalID(all, "id", cmd.All.ID, IDKind::kAny, "ID of the bookmark or folder to get.");
}

void buildConfig(Tree& t, CLI::App* g, ConfigCmd& cmd) {
  auto* db = t.group(g, "db", "Manage the bookmarks database location configuration.");
  t.leaf(db, "get", "Get the location of the bookmarks database from the configuration.", cmd.DB.Get);
  auto* set = t.leaf(db, "set", "Set the location of the bookmarks database in the configuration.", cmd.DB.Set);
  t.positional(set, "db", cmd.DB.Set.DB, "Location of the bookmarks database.");
}

void buildManifest(Tree& t, CLI::App* g, ManifestCmd& cmd) {
  auto* install = t.group(g, "install", "Install the app manifest");
  t.leaf(install, "firefox", "Install the app manifest for Firefox.", cmd.Install.Firefox);
  t.leaf(install, "chrome", "Install the app manifest for Chrome.", cmd.Install.Chrome);
  t.leaf(install, "chromium", "Install the app manifest for Chromium.", cmd.Install.Chromium);
}

void buildSearch(Tree& t, CLI::App* app, SearchCmd& cmd) {
  t.id(app, "--folder", cmd.Folder, IDKind::kFolder, "Folder to search in, with every folder below it.");
  t.integer(app, "--first", [&cmd](std::int64_t v) { cmd.First = v; }, "The max number of results to return.");
  app->get_option("--first")->default_str(std::to_string(kDefaultSearchPage));
  t.text(app, "--after", cmd.After, "Cursor of the next page, as the previous page gave it.");
  t.positionalWords(app, "text", cmd.Text,
                    "Words to find in any order; \"quoted words\" as a phrase; #tag for items with that tag.");
}

// An argument that may be left out.
void optionalPositional(CLI::App* app, std::string name, std::optional<std::string>& target, std::string help) {
  app->add_option(
         std::move(name),
         [&target](const CLI::results_t& values) {
           target = values.back();
           return true;
         },
         std::move(help))
      ->type_name("");
}

void buildImport(Tree& t, CLI::App* app, ImportCmd& cmd) {
  t.enumeration(app, "--from", cmd.From, {"chromium", "chrome", "firefox"},
                "Browser to import from: chromium/chrome/firefox.");
  t.text(app, "--profile", cmd.Profile, "Profile folder of the browser (default: its default profile).");
  t.id(app, "--folder", cmd.Folder, IDKind::kFolder, "Folder to import into.");
  t.flag(app, "--dry-run", cmd.DryRun, "Report what would be imported without writing anything.");
  optionalPositional(app, "file", cmd.File,
                     "Bookmark file: HTML, Chromium, Firefox (.json, .jsonlz4, places.sqlite) or Sorvane JSON.");
}

void buildExport(Tree& t, CLI::App* app, ExportCmd& cmd) {
  t.enumeration(app, "--format", cmd.Format, {"html", "json"}, "File format: html/json.");
  t.id(app, "--folder", cmd.Folder, IDKind::kFolder, "Folder to export (default: everything).");
  optionalPositional(app, "file", cmd.File, "File to write (default: standard output).");
}

void buildUndo(Tree& t, CLI::App* app, UndoCmd& cmd) {
  t.flag(app, "--list", cmd.List, "List the recent changes, newest first, instead of undoing one.");
  t.integer(app, "--first", [&cmd](std::int64_t v) { cmd.First = v; }, "The max number of changes to list.");
}

void buildCheck(Tree& t, CLI::App* app, CheckCmd& cmd) {
  t.id(app, "--folder", cmd.Folder, IDKind::kFolder, "Folder to check (default: everything).");
  t.text(app, "--older-than", cmd.OlderThan, "Only links not checked within this time, e.g. 12h or 7d.");
  t.integer(app, "--concurrency", [&cmd](std::int64_t v) { cmd.Concurrency = v; }, "Requests at once, over all hosts.");
  app->get_option("--concurrency")->default_str("16");
  t.text(app, "--timeout", cmd.Timeout, "Longest wait for one answer, e.g. 10s or 500ms.")->default_str("10s");
  t.flag(app, "--fix-redirects", cmd.FixRedirects, "Replace permanently moved URLs by their target.");
}

// The first two words of `args` (after argument 0) that are not flags or
// values of global flags: the top-level command the parser will meet and the
// word after it, each empty when there is none.
std::pair<std::string_view, std::string_view> commandWords(const std::vector<std::string>& args) {
  std::string_view words[2];
  size_t found = 0;
  for (size_t i = 1; i < args.size() && found < 2; ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      if (i + 1 < args.size()) words[found++] = args[i + 1];
      break;
    }
    if (arg == "--db" || arg == "--formatter") {
      ++i;
      continue;
    }
    if (arg.size() > 1 && arg.front() == '-') continue;
    words[found++] = arg;
  }
  return {words[0], words[1]};
}

// The tree below the top-level command `only`, or below every one when it is
// absent; within a group, the flags of the command `next` alone when it is
// one of the group's (`next` is the word after `only`). `version` receives
// the root's --version switch.
void buildTree(Tree& t, RootCmd& cmd, bool& version, std::optional<std::string_view> only, std::string_view next = {}) {
  const auto wanted = [only](std::string_view word) { return !only || *only == word; };
  // A word that is no command of the group builds the whole group, so that
  // its help and the parser's error see every command.
  const auto in_group = [&](std::initializer_list<std::string_view> commands) -> Wanted {
    const bool known = only && std::ranges::find(commands, next) != commands.end();
    if (!known) return [](std::string_view) { return true; };
    return [next](std::string_view command) { return command == next; };
  };
  CLI::App* root = &t.root();
  t.text(root, "--db", cmd.DB, "Location of the bookmarks database.");
  t.enumeration(root, "--formatter", cmd.Formatter, {"json", "pretty"}, "How to format output: pretty/json.");
  t.flag(root, std::string(kVersionFlag), version, "Print the current version.");

  auto* add = t.group(root, "add", "Add a folder, bookmark, or tag.");
  auto* remove = t.group(root, "remove", "Remove a folder, bookmark, or tag.");
  auto* update = t.group(root, "update", "Update a folder or bookmark.");
  auto* list = t.group(root, "list", "List folders, bookmarks, or tags.");
  auto* get = t.group(root, "get", "Get a folder or bookmark.");
  auto* query = t.leaf(root, "query", "Query folders and bookmarks.", cmd.Query);
  if (wanted("query")) {
    t.integer(
        query, "--first", [&cmd](std::int64_t v) { cmd.Query.First = v; },
        "The max number of bookmarks/folders to return.");
    query->get_option("--first")->default_str("5");
    t.positional(query, "query", cmd.Query.Query, "Query to search by.");
  }
  auto* search = t.leaf(root, "search", "Search folders and bookmarks, best matches first.", cmd.Search);
  if (wanted("search")) buildSearch(t, search, cmd.Search);
  auto* config = t.group(root, "config", "Manage the configuration.");
  auto* manifest = t.group(root, "manifest", "Manage the app manifest.");
  auto* import = t.leaf(root, "import", "Import bookmarks from a file or a browser.", cmd.Import);
  auto* exporting = t.leaf(root, "export", "Export bookmarks as HTML or JSON.", cmd.Export);
  auto* undo = t.leaf(root, "undo", "Undo the last change, or list the recent changes.", cmd.Undo);
  auto* check = t.leaf(root, "check", "Check the links of bookmarks.", cmd.Check);
  t.leaf(root, "tui", "Start the TUI.", cmd.TUI);
  t.leaf(root, "version", "Print the current version.", cmd.Version);

  if (wanted("add")) buildAdd(t, add, cmd.Add, in_group({"book", "folder", "tag"}));
  if (wanted("remove")) buildRemove(t, remove, cmd.Remove, in_group({"book", "folder", "tag"}));
  if (wanted("update")) buildUpdate(t, update, cmd.Update, in_group({"book", "folder"}));
  if (wanted("list")) buildList(t, list, cmd.List, in_group({"all", "books", "folders", "tags", "parent-names"}));
  if (wanted("get")) buildGet(t, get, cmd.Get);
  if (wanted("config")) buildConfig(t, config, cmd.Config);
  if (wanted("manifest")) buildManifest(t, manifest, cmd.Manifest);
  if (wanted("import")) buildImport(t, import, cmd.Import);
  if (wanted("export")) buildExport(t, exporting, cmd.Export);
  if (wanted("undo")) buildUndo(t, undo, cmd.Undo);
  if (wanted("check")) buildCheck(t, check, cmd.Check);
}

// --- help -------------------------------------------------------------------------

struct HelpRow {
  std::string left;
  std::string right;
};

void appendSection(std::string& out, std::string_view title, const std::vector<HelpRow>& rows) {
  if (rows.empty()) return;
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.left.size());
  out += '\n';
  out += title;
  out += ":\n";
  for (const auto& row : rows) {
    out += "  ";
    out += row.left;
    out.append(width - row.left.size() + 2, ' ');
    out += row.right;
    out += '\n';
  }
}

HelpRow optionRow(const CLI::Option* opt) {
  HelpRow row;
  std::string names = opt->get_name(false, true);
  for (size_t comma = names.find(','); comma != std::string::npos; comma = names.find(',', comma + 2)) {
    names.insert(comma + 1, " ");
  }
  row.left = names;
  if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) row.left += "=" + opt->get_type_name();
  row.right = opt->get_description();
  if (!opt->get_default_str().empty()) row.right += " (default: " + opt->get_default_str() + ")";
  return row;
}

// The help of `node`, reached through the command words `path`.
std::string helpText(const Tree& tree, const CLI::App& root, const CLI::App& node, const std::string& path) {
  const bool is_leaf = tree.findLeaf(&node) != nullptr;
  std::vector<HelpRow> arguments, flags, globals, commands;
  std::string usage = "Usage: " + path;
  for (const CLI::Option* opt : node.get_options()) {
    if (opt->get_positional()) {
      arguments.push_back({"<" + opt->get_name(true) + ">", opt->get_description()});
    } else {
      flags.push_back(optionRow(opt));
    }
  }
  if (&node != &root) {
    for (const CLI::Option* opt : root.get_options()) {
      if (opt != root.get_help_ptr() && opt->get_name() != kVersionFlag) globals.push_back(optionRow(opt));
    }
  }
  for (const CLI::App* sub : node.get_subcommands({})) commands.push_back({sub->get_name(), sub->get_description()});
  if (!is_leaf) usage += " <command>";
  usage += " [flags]";
  for (const auto& argument : arguments) usage += " " + argument.left;

  std::string out = usage + "\n";
  if (!node.get_description().empty()) out += "\n" + node.get_description() + "\n";
  appendSection(out, "Arguments", arguments);
  appendSection(out, "Flags", flags);
  appendSection(out, "Global flags", globals);
  appendSection(out, "Commands", commands);
  if (!is_leaf) out += "\nRun \"" + path + " <command> --help\" for more information on a command.\n";
  return out;
}

// --- description ------------------------------------------------------------------

std::vector<std::string> splitNames(const std::string& names) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t comma = names.find(',', start);
    out.push_back(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

CommandInfo describe(const Tree& tree, const CLI::App& node) {
  CommandInfo info;
  info.name = node.get_name();
  info.help = node.get_description();
  info.leaf = tree.findLeaf(&node) != nullptr;
  for (const CLI::Option* opt : node.get_options()) {
    auto extra = tree.info(opt);
    if (opt->get_positional()) {
      info.arguments.push_back({opt->get_name(true), opt->get_description(), extra.id});
      continue;
    }
    CommandInfo::Flag flag;
    flag.names = splitNames(opt->get_name(false, true));
    if (opt->get_type_size() != 0) flag.value = opt->get_type_name();
    flag.choices = std::move(extra.choices);
    flag.default_value = opt->get_default_str();
    flag.help = opt->get_description();
    flag.id = extra.id;
    flag.global = node.get_parent() == nullptr && opt != node.get_help_ptr() && opt->get_name() != kVersionFlag;
    info.flags.push_back(std::move(flag));
  }
  for (const CLI::App* sub : node.get_subcommands({})) info.commands.push_back(describe(tree, *sub));
  return info;
}

// --- errors -----------------------------------------------------------------------

std::vector<std::string> commandNames(const CLI::App& group) {
  std::vector<std::string> names;
  for (const CLI::App* sub : group.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The parser's message for an exception of CLI11, in our wording where ours
// is clearer.
std::string parseErrorMessage(const CLI::Error& error) {
  std::string message = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--tag: 1 required TEXT missing": a flag at the very end without its value.
    const size_t colon = message.find(':');
    if (colon != std::string::npos) return "flag " + message.substr(0, colon) + " needs a value";
  }
  return message;
}

// How a command line that parsed ended: in a command to run, or in a call
// for help.
enum class Parsed { kCommand, kHelp };

// Parses `args` (the program name first) into the tree. A parse error comes
// back in the parser's words, as `parseErrorMessage` gives them.
errors::Result<Parsed> parseLine(Tree& tree, RootCmd& cmd, bool& version, const std::vector<std::string>& args) {
  try {
    const auto [command, next] = commandWords(args);
    buildTree(tree, cmd, version, command, next);
    // CLI11 takes the arguments in reverse, without the program name.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    if (!reversed.empty()) reversed.pop_back();
    tree.root().parse(std::move(reversed));
  } catch (const CLI::CallForHelp&) {
    return Parsed::kHelp;
  } catch (const CLI::Error& error) {
    return errors::Fail(errors::Error::New(parseErrorMessage(error)));
  } catch (const std::exception& error) {
    return errors::Fail(errors::Error::New(error.what()));
  }
  return Parsed::kCommand;
}

// The command words the parse reached: the root first, the deepest last.
std::vector<const CLI::App*> reachedCommands(const CLI::App& root) {
  std::vector<const CLI::App*> reached{&root};
  for (auto subs = root.get_subcommands(); !subs.empty(); subs = subs.front()->get_subcommands()) {
    reached.push_back(subs.front());
  }
  return reached;
}

// The words of `reached` after the root, joined with spaces: "" at the root.
std::string commandPath(const std::vector<const CLI::App*>& reached) {
  std::string path;
  for (size_t i = 1; i < reached.size(); ++i) path += (path.empty() ? "" : " ") + reached[i]->get_name();
  return path;
}

// The command to run for a parsed line that ended at `node`, or why the line
// names none: a word or flag left over, no command, a missing argument.
errors::Result<const Tree::Leaf*> chosenLeaf(const Tree& tree, const CLI::App& root, const CLI::App& node,
                                             const std::string& path, bool version) {
  const auto fail = [](std::string message) { return errors::Fail(errors::Error::New(std::move(message))); };
  const Tree::Leaf* leaf = tree.findLeaf(&node);
  if (const auto extras = root.remaining(true); !extras.empty()) {
    const std::string& first = extras.front();
    if (first.size() > 1 && first.front() == '-') return fail("unknown flag " + Quote(first));
    if (leaf == nullptr) {
      return fail("unknown command " + Quote(first) + (path.empty() ? "" : " after " + Quote(path)) +
                  ": expected one of " + quoteList(commandNames(node)));
    }
    return fail("unexpected argument " + Quote(first));
  }
  // Like --help, --version answers whatever else the line asks for.
  if (version) leaf = tree.findLeaf(root.get_subcommand("version"));
  if (leaf == nullptr) {
    return fail("missing command" + (path.empty() ? std::string() : " after " + Quote(path)) + ": expected one of " +
                quoteList(commandNames(node)));
  }
  for (const CLI::Option* positional : leaf->positionals) {
    if (positional->count() == 0) return fail("missing argument <" + positional->get_name(true) + ">");
  }
  return leaf;
}

// Runs `leaf` with the identifiers it names expanded on demand. Returns the
// exit status the command asked for (0 unless it set one), or its error.
errors::Result<int> runLeaf(const Tree::Leaf& leaf, Context& ctx) {
  int status = 0;
  auto outer = ctx.ReturnCode;
  ctx.ReturnCode = [&status, &outer](int code) {
    status = code;
    if (outer) outer(code);
  };
  ctx.ExpandIDs = [&ctx, &leaf]() -> errors::Result<void> {
    IDResolver resolver(ctx.DB);
    for (const Tree::IDValue& value : leaf.ids) {
      std::string* text = value.whole;
      if (text == nullptr && value.optional->has_value()) text = &**value.optional;
      if (text == nullptr) continue;
      auto whole = resolver.Resolve(*text, value.kind);
      if (!whole) return errors::Fail(whole.error());
      *text = std::move(*whole);
    }
    return {};
  };
  auto ran = leaf.run(ctx);
  ctx.ReturnCode = std::move(outer);
  ctx.ExpandIDs = nullptr;
  (void)ctx.Writer->Flush();
  if (!ran) return errors::Fail(ran.error());
  return status;
}

// Reports `error` as the parser does and gives the exit status of a bad line.
int failParse(sys::Writer& err, const std::string& name, const errors::Error& error) {
  WriteParseError(err, name, error.Message());
  return 1;
}

}  // namespace

CommandInfo DescribeCommands(std::string_view app_name) {
  RootCmd cmd;
  bool version = false;
  CLI::App app("", std::string(app_name));
  app.set_help_flag(std::string(kHelpFlag), std::string(kHelpText));
  Tree tree(app);
  buildTree(tree, cmd, version, std::nullopt);
  return describe(tree, app);
}

int Execute(const std::vector<std::string>& args, Context& ctx, sys::Writer& err) {
  const std::string name = AppName(args.empty() ? std::string_view() : std::string_view(args.front()));
  if (args.size() > 1 && args[1].starts_with(kHiddenPrefix)) return RunHidden(args, ctx, err);

  RootCmd cmd;
  bool version = false;
  CLI::App app("", name);
  app.set_help_flag(std::string(kHelpFlag), std::string(kHelpText));
  // Unknown words and flags are collected and reported below in our words;
  // the global flags are honoured after the command words too.
  app.allow_extras();
  app.fallthrough();
  app.require_subcommand(0, 1);
  Tree tree(app);

  const auto parsed = parseLine(tree, cmd, version, args);
  if (!parsed) return failParse(err, name, parsed.error());
  const std::vector<const CLI::App*> reached = reachedCommands(app);
  const std::string path = commandPath(reached);
  if (*parsed == Parsed::kHelp) {
    (void)ctx.Writer->Write(helpText(tree, app, *reached.back(), path.empty() ? name : name + " " + path));
    (void)ctx.Writer->Flush();
    return 0;
  }
  const auto leaf = chosenLeaf(tree, app, *reached.back(), path, version);
  if (!leaf) return failParse(err, name, leaf.error());
  ctx.DB = cmd.DB;
  ctx.Formatter = cmd.Formatter;
  const auto status = runLeaf(**leaf, ctx);
  if (!status) return failParse(err, name, status.error());
  return *status;
}

int Main(int argc, char** argv) {
  sys::FdWriter out(1);
  sys::FdWriter err(2);
  Context ctx;
  ctx.Writer = &out;
  ctx.Now = sys::System::Real().now;
  ctx.Screen = Screen::Stdout();
  ctx.ReturnCode = [&out, &err](int code) {
    (void)out.Flush();
    (void)err.Flush();
    std::exit(code);
  };
  // A person at a prompt waits longer than a browser, and is told why.
  SetWaitOptions({.Limit = kWriteWait,
                  .NoticeAfter = kWaitNotice,
                  .HolderNotice = [&err](const std::string& path, WriterActivity holder) {
                    const char* whom = holder == WriterActivity::kImport ? "an import" : "another sorvane";
                    (void)err.Write(fmt::format("waiting for {} to finish writing to {}…\n", whom, Printable(path)));
                    (void)err.Flush();
                  }});
  // A one-time upgrade of a big file takes a while: a person is told why.
  sorvane::SetUpgradeNotice(UpgradeProgress(UpgradeNoticeAfter(sys::System::Real().getenv)));
  const std::vector<std::string> args(argv, argv + argc);
  const int status = Execute(args, ctx, err);
  (void)out.Flush();
  (void)err.Flush();
  return status;
}

std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      if (next != ',') piece += '\\';
      piece += next;
    } else if (c == ',') {
      pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

void WriteParseError(sys::Writer& err, std::string_view app, std::string_view message) {
  const std::string prefix = std::string(app) + ": error: ";
  std::string out = prefix;
  for (const char c : message) {
    out += c;
    if (c == '\n') out.append(prefix.size(), ' ');
  }
  out += '\n';
  (void)err.Write(out);
  (void)err.Flush();
}

std::string AppName(std::string_view arg0) {
  while (arg0.size() > 1 && arg0.back() == '/') arg0.remove_suffix(1);
  if (arg0.empty()) return ".";
  const size_t slash = arg0.find_last_of(sys::BuildOS() == "windows" ? "/\\" : "/");
  if (slash == std::string_view::npos || arg0.size() == 1) return std::string(arg0);
  return std::string(arg0.substr(slash + 1));
}

}  // namespace sorvane::cli
