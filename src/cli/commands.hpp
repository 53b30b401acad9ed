#pragma once

// The command tree: one record per command, one field per sub-command, flag
// or positional argument. The parser (parser.hpp) fills the records from the
// command line and calls the Run of the one leaf that was chosen. Every Run
// prints its own result or error through the Context and reports failure by
// calling Context::ReturnCode(1); the Result it returns is success.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.hpp"
#include "core/search.hpp"
#include "core/sorvane.hpp"
#include "errors/error.hpp"

namespace sorvane::cli {

using RunResult = errors::Result<void>;

// --- add --------------------------------------------------------------------------

struct AddBookCmd {
  std::optional<std::string> Folder;
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  std::vector<std::string> Tag;
  bool Fetch = false;  // name and description from the page, where not given
  std::string URL;
  RunResult Run(Context& ctx) const;
};

struct AddFolderCmd {
  std::optional<std::string> Folder;
  std::string Name;
  RunResult Run(Context& ctx) const;
};

struct AddTagsCmd {
  std::vector<std::string> Tag;
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct AddCmd {
  AddBookCmd Book;
  AddFolderCmd Folder;
  AddTagsCmd Tag;
};

// --- remove -----------------------------------------------------------------------

struct RemoveBookCmd {
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct RemoveFolderCmd {
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct RemoveTagsCmd {
  std::vector<std::string> Tag;
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct RemoveCmd {
  RemoveBookCmd Book;
  RemoveFolderCmd Folder;
  RemoveTagsCmd Tag;
};

// --- update -----------------------------------------------------------------------

struct UpdateBookCmd {
  std::optional<std::string> Folder;
  bool NoFolder = false;
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  bool NoDescription = false;
  std::optional<std::string> URL;
  std::optional<std::string> Before;
  std::optional<std::string> After;
  bool Fetch = false;  // name and description from the page, where not given
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct UpdateFolderCmd {
  std::optional<std::string> Name;
  std::optional<std::string> Folder;
  bool NoFolder = false;
  std::optional<std::string> Before;
  std::optional<std::string> After;
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct UpdateCmd {
  UpdateBookCmd Book;
  UpdateFolderCmd Folder;
};

// --- list -------------------------------------------------------------------------

// The flags shared by "list all", "list books" and "list folders".
struct ListingFlags {
  std::optional<std::string> Folder;
  bool NoFolder = false;
  std::optional<std::string> After;
  std::optional<std::string> Query;
  std::vector<std::string> Tag;
  sorvane::Order Order = sorvane::Order::kManual;
  sorvane::Direction Dir = sorvane::Direction::kAsc;
  std::optional<std::int64_t> First;
  sorvane::Health Health = sorvane::Health::kAny;  // "list all" and "list books" only
};

struct ListAllCmd : ListingFlags {
  RunResult Run(Context& ctx) const;
};

struct ListBooksCmd : ListingFlags {
  RunResult Run(Context& ctx) const;
};

struct ListFoldersCmd : ListingFlags {
  RunResult Run(Context& ctx) const;
};

struct ListTagsCmd {
  std::optional<std::string> Query;
  std::optional<std::string> After;
  sorvane::Direction Dir = sorvane::Direction::kAsc;
  std::optional<std::int64_t> First;
  RunResult Run(Context& ctx) const;
};

struct ListParentNamesCmd {
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct ListCmd {
  ListAllCmd All;
  ListBooksCmd Books;
  ListFoldersCmd Folders;
  ListTagsCmd Tags;
  ListParentNamesCmd ParentNames;
};

// --- get, query -------------------------------------------------------------------

struct GetAllCmd {
  std::string ID;
  RunResult Run(Context& ctx) const;
};

struct GetCmd {
  GetAllCmd All;
};

struct QueryCmd {
  std::int64_t First = 5;
  std::string Query;
  RunResult Run(Context& ctx) const;
};

// "search": the ranked search of the whole collection.
struct SearchCmd {
  std::optional<std::string> Folder;
  std::int64_t First = kDefaultSearchPage;
  std::optional<std::string> After;
  std::vector<std::string> Text;  // the words, joined with spaces
  RunResult Run(Context& ctx) const;
};

// --- config -----------------------------------------------------------------------

struct GetDBConfigCmd {
  RunResult Run(Context& ctx) const;
};

struct SetDBConfigCmd {
  std::string DB;
  RunResult Run(Context& ctx) const;
};

struct DBConfigCmd {
  GetDBConfigCmd Get;
  SetDBConfigCmd Set;
};

struct ConfigCmd {
  DBConfigCmd DB;
};

// --- manifest ---------------------------------------------------------------------

struct InstallFirefoxManifestCmd {
  RunResult Run(Context& ctx) const;
};

struct InstallChromeManifestCmd {
  RunResult Run(Context& ctx) const;
};

struct InstallChromiumManifestCmd {
  RunResult Run(Context& ctx) const;
};

struct InstallManifestCmd {
  InstallFirefoxManifestCmd Firefox;
  InstallChromeManifestCmd Chrome;
  InstallChromiumManifestCmd Chromium;
};

struct ManifestCmd {
  InstallManifestCmd Install;
};

// --- import, export ---------------------------------------------------------------

// "import": a bookmark file, or a browser's profile with --from.
struct ImportCmd {
  std::string From;  // "chromium", "chrome", "firefox"; empty when not given
  std::optional<std::string> Profile;
  std::optional<std::string> Folder;
  bool DryRun = false;
  std::optional<std::string> File;
  RunResult Run(Context& ctx) const;
};

// "export": the bookmark HTML or our own JSON, to a file or standard output.
struct ExportCmd {
  std::string Format = "html";
  std::optional<std::string> Folder;
  std::optional<std::string> File;
  RunResult Run(Context& ctx) const;
};

// --- undo -------------------------------------------------------------------------

// "undo": reverses the newest change not undone yet; with --list, lists the
// recent changes instead and changes nothing.
struct UndoCmd {
  bool List = false;
  std::optional<std::int64_t> First;
  RunResult Run(Context& ctx) const;
};

// --- check ------------------------------------------------------------------------

// "check": the links of the bookmarks, over the network.
struct CheckCmd {
  std::optional<std::string> Folder;
  std::optional<std::string> OlderThan;  // a duration: "12h", "7d"
  std::int64_t Concurrency = 16;
  std::optional<std::string> Timeout;  // a duration; 10s when not given
  bool FixRedirects = false;
  RunResult Run(Context& ctx) const;
};

// --- tui, version -----------------------------------------------------------------

struct TUICommand {
  RunResult Run(Context& ctx) const;
};

struct VersionCmd {
  RunResult Run(Context& ctx) const;
};

// --- the root ---------------------------------------------------------------------

struct RootCmd {
  std::optional<std::string> DB;
  std::string Formatter{kPretty};
  AddCmd Add;
  RemoveCmd Remove;
  UpdateCmd Update;
  ListCmd List;
  GetCmd Get;
  QueryCmd Query;
  SearchCmd Search;
  ConfigCmd Config;
  ManifestCmd Manifest;
  ImportCmd Import;
  ExportCmd Export;
  UndoCmd Undo;
  CheckCmd Check;
  TUICommand TUI;
  VersionCmd Version;
};

}  // namespace sorvane::cli
