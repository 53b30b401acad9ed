#pragma once

// The core API: the one interface the command line, the browser host and the
// terminal interface call. Every operation reads the configuration, opens the
// database, does its work in one unit of work and closes the database again;
// nothing is kept between calls.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "db/link_health.hpp"
#include "db/sort.hpp"
#include "db/wait.hpp"
#include "errors/error.hpp"
#include "null/null.hpp"

namespace sorvane {

namespace db {
struct BookDTO;
}
namespace sys {
struct System;
}

using errors::Result;
using null::NullInt64;
using null::NullString;

// Sort field and direction of a listing (db/sort.hpp).
using Order = db::Order;
using Direction = db::Direction;

// How the command line and the browser host spell each sort field and
// direction; letter case counts.
inline constexpr std::array<std::pair<std::string_view, Order>, 3> kOrderTexts{{
    {"modified", Order::kModified},
    {"name", Order::kName},
    {"manual", Order::kManual},
}};
inline constexpr std::array<std::pair<std::string_view, Direction>, 2> kDirectionTexts{{
    {"asc", Direction::kAsc},
    {"desc", Direction::kDesc},
}};

// What the last check of a bookmark's link found, and the listing filter on
// it (db/link_health.hpp), as the command line and the browser host spell them.
using LinkOutcome = db::LinkOutcome;
using Health = db::Health;
inline constexpr std::array<std::pair<std::string_view, Health>, 5> kHealthTexts{{
    {"ok", Health::kOK},
    {"redirected", Health::kRedirected},
    {"gone", Health::kGone},
    {"error", Health::kError},
    {"unchecked", Health::kUnchecked},
}};
// "ok", "redirected", "gone" or "error".
inline std::string_view LinkOutcomeText(LinkOutcome outcome) { return db::LinkOutcomeText(outcome); }

// The value that `text` spells by the tables above; kUnknown for any other
// text, which the listings refuse with ErrInvalidOrder or ErrInvalidDirection.
Order OrderFromText(std::string_view text);
Direction DirectionFromText(std::string_view text);

// One bookmark or folder, owned by the caller.
struct Book {
  std::string ID;
  std::optional<std::string> URL;  // absent for folders
  std::string Name;
  std::optional<std::string> Description;
  std::optional<std::string> ParentID;  // absent at the top level
  bool IsFolder = false;
  std::optional<std::string> ParentName;  // absent at the top level
  std::vector<std::string> Tags;          // empty, never absent, when none
  std::string Order;                      // the order key among siblings

  friend bool operator==(const Book&, const Book&) = default;
};

// --- Sentinel errors ----------------------------------------------------------

inline const errors::Sentinel ErrNoUpdate{"no update"};
inline const errors::Sentinel ErrBookNotFound{"bookmark not found"};
inline const errors::Sentinel ErrFolderNotFound{"folder not found"};
inline const errors::Sentinel ErrTagNotFound{"tag not found"};
inline const errors::Sentinel ErrBookOrFolderNotFound{"bookmark or folder not found"};
inline const errors::Sentinel ErrURLTooShort{"URL too short"};
inline const errors::Sentinel ErrURLTooLong{"URL too long"};
inline const errors::Sentinel ErrNameTooShort{"name too short"};
inline const errors::Sentinel ErrNameTooLong{"name too long"};
inline const errors::Sentinel ErrDescriptionTooShort{"description too short"};
inline const errors::Sentinel ErrDescriptionTooLong{"description too long"};
inline const errors::Sentinel ErrTagTooShort{"tag too short"};
inline const errors::Sentinel ErrTagTooLong{"tag too long"};
inline const errors::Sentinel ErrDuplicateTag{"tags must be unique"};
inline const errors::Sentinel ErrTooManyTags{"too many tags"};
inline const errors::Sentinel ErrTagInvalidChars{"tag had invalid chars"};
inline const errors::Sentinel ErrFirstTooSmall{"first too small"};
inline const errors::Sentinel ErrInvalidOrder{"invalid order"};
inline const errors::Sentinel ErrInvalidDirection{"invalid direction"};
inline const errors::Sentinel ErrQueryTooShort{"query too short"};
inline const errors::Sentinel ErrInvalidOrdering{"invalid ordering"};
// A folder move that would put the folder inside itself or its own subtree.
inline const errors::Sentinel ErrFolderIntoItself{"folder cannot be moved into itself or its descendants"};
// The configuration layer's error under the core API's name: the same object.
inline const errors::Sentinel& ErrConfigMissing = config::ErrConfigMissing;
// A write waited its whole limit for another writer (WaitOptions).
inline const errors::Sentinel& ErrBusy = db::ErrBusy;

// --- Waiting for other writers --------------------------------------------------
// How long a write waits for another program's write, and whom it tells that
// it waits; the front end sets it once before its first call.
using WaitOptions = db::WaitOptions;
// What the writer another write waits for is doing (WaitOptions::HolderNotice).
using WriterActivity = db::Activity;
void SetWaitOptions(WaitOptions options);
// Whom a one-time upgrade of a file in use tells that it runs; the front end
// sets it once before its first call.
using UpgradeNotice = db::UpgradeNotice;
void SetUpgradeNotice(UpgradeNotice notice);

// --- Options --------------------------------------------------------------------
// Builders set a field's value with Valid and Dirty; Without... clears the
// value and Valid and sets Dirty. They change the record and return it, so
// calls chain: DefaultListBooksOptions().WithoutParentID().WithQuery("abc").

// Defines the builder `Name(Params)` of `Type`, whose effect is the rest of
// the arguments, twice: on a named record it returns the record itself; on a
// temporary it returns the changed record by value, so that a chain begun at
// Default...() never hands out a reference to a temporary.
#define SORVANE_SETTER(Type, Name, Params, ...) \
  Type& Name Params& {                          \
    __VA_ARGS__;                                \
    return *this;                               \
  }                                             \
  Type Name Params&& {                          \
    __VA_ARGS__;                                \
    return std::move(*this);                    \
  }

struct AddBookOptions {
  NullString DB;
  NullString Name;
  NullString Description;
  NullString ParentID;
  std::vector<std::string> Tags;

  SORVANE_SETTER(AddBookOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(AddBookOptions, WithName, (std::string value), Name = null::From(std::move(value)))
  SORVANE_SETTER(AddBookOptions, WithDescription, (std::string value), Description = null::From(std::move(value)))
  SORVANE_SETTER(AddBookOptions, WithParentID, (std::string value), ParentID = null::From(std::move(value)))
  SORVANE_SETTER(AddBookOptions, WithTags, (std::vector<std::string> value), Tags = std::move(value))
};

struct AddFolderOptions {
  NullString DB;
  NullString ParentID;

  SORVANE_SETTER(AddFolderOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(AddFolderOptions, WithParentID, (std::string value), ParentID = null::From(std::move(value)))
};

struct AddTagsOptions {
  NullString DB;

  SORVANE_SETTER(AddTagsOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct GetBookOptions {
  NullString DB;

  SORVANE_SETTER(GetBookOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct GetParentNameOptions {
  NullString DB;

  SORVANE_SETTER(GetParentNameOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct RemoveBookOptions {
  NullString DB;

  SORVANE_SETTER(RemoveBookOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct RemoveFolderOptions {
  NullString DB;

  SORVANE_SETTER(RemoveFolderOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct RemoveTagsOptions {
  NullString DB;

  SORVANE_SETTER(RemoveTagsOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct UpdateBookOptions {
  NullString DB;
  NullString Name;
  NullString URL;
  NullString Description;
  NullString ParentID;
  NullString PreviousBook;  // the item to stand after
  NullString NextBook;      // the item to stand before

  SORVANE_SETTER(UpdateBookOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(UpdateBookOptions, WithName, (std::string value), Name = null::From(std::move(value)))
  SORVANE_SETTER(UpdateBookOptions, WithURL, (std::string value), URL = null::From(std::move(value)))
  SORVANE_SETTER(UpdateBookOptions, WithDescription, (std::string value), Description = null::From(std::move(value)))
  SORVANE_SETTER(UpdateBookOptions, WithoutDescription, (), Description = NullString{{}, false, true})
  SORVANE_SETTER(UpdateBookOptions, WithParentID, (std::string value), ParentID = null::From(std::move(value)))
  SORVANE_SETTER(UpdateBookOptions, WithoutParentID, (), ParentID = NullString{{}, false, true})
  SORVANE_SETTER(UpdateBookOptions, WithOrderBefore, (std::string value), NextBook = null::From(std::move(value)))
  SORVANE_SETTER(UpdateBookOptions, WithOrderAfter, (std::string value), PreviousBook = null::From(std::move(value)))
};

struct UpdateFolderOptions {
  NullString DB;
  NullString Name;
  NullString ParentID;
  NullString PreviousBook;
  NullString NextBook;

  SORVANE_SETTER(UpdateFolderOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(UpdateFolderOptions, WithName, (std::string value), Name = null::From(std::move(value)))
  SORVANE_SETTER(UpdateFolderOptions, WithParentID, (std::string value), ParentID = null::From(std::move(value)))
  SORVANE_SETTER(UpdateFolderOptions, WithoutParentID, (), ParentID = NullString{{}, false, true})
  SORVANE_SETTER(UpdateFolderOptions, WithOrderBefore, (std::string value), NextBook = null::From(std::move(value)))
  SORVANE_SETTER(UpdateFolderOptions, WithOrderAfter, (std::string value), PreviousBook = null::From(std::move(value)))
};

struct ListBookOptions {
  NullString DB;
  bool IncludeBookmarks = true;
  bool IncludeFolders = true;
  NullString ParentID;  // not Dirty: every level; Dirty without value: top level
  NullString Query;
  std::vector<std::string> Tags;
  NullString After;
  sorvane::Order Order = sorvane::Order::kManual;
  sorvane::Direction Direction = sorvane::Direction::kAsc;
  NullInt64 First;
  sorvane::Health Health = sorvane::Health::kAny;

  SORVANE_SETTER(ListBookOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(ListBookOptions, WithBooks, (bool value), IncludeBookmarks = value)
  SORVANE_SETTER(ListBookOptions, WithFolders, (bool value), IncludeFolders = value)
  SORVANE_SETTER(ListBookOptions, WithParentID, (std::string value), ParentID = null::From(std::move(value)))
  SORVANE_SETTER(ListBookOptions, WithoutParentID, (), ParentID = NullString{{}, false, true})
  SORVANE_SETTER(ListBookOptions, WithQuery, (std::string value), Query = null::From(std::move(value)))
  SORVANE_SETTER(ListBookOptions, WithTags, (std::vector<std::string> value), Tags = std::move(value))
  SORVANE_SETTER(ListBookOptions, WithAfter, (std::string value), After = null::From(std::move(value)))
  SORVANE_SETTER(ListBookOptions, WithOrder, (sorvane::Order value), Order = value)
  SORVANE_SETTER(ListBookOptions, WithDirection, (sorvane::Direction value), Direction = value)
  SORVANE_SETTER(ListBookOptions, WithFirst, (std::int64_t value), First = null::From(value))
  // Only bookmarks whose current URL's last check had this outcome, or
  // (kUnchecked) that was never checked; folders only with kAny.
  SORVANE_SETTER(ListBookOptions, WithHealth, (sorvane::Health value), Health = value)
};

struct ListTagsOptions {
  NullString DB;
  NullString Query;
  NullString After;
  sorvane::Direction Direction = sorvane::Direction::kAsc;
  NullInt64 First;

  SORVANE_SETTER(ListTagsOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(ListTagsOptions, WithQuery, (std::string value), Query = null::From(std::move(value)))
  SORVANE_SETTER(ListTagsOptions, WithAfter, (std::string value), After = null::From(std::move(value)))
  SORVANE_SETTER(ListTagsOptions, WithDirection, (sorvane::Direction value), Direction = value)
  SORVANE_SETTER(ListTagsOptions, WithFirst, (std::int64_t value), First = null::From(value))
};

struct UndoOptions {
  NullString DB;

  SORVANE_SETTER(UndoOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

struct ListChangesOptions {
  NullString DB;
  NullInt64 First;  // Dirty and Valid: the most changes to list

  SORVANE_SETTER(ListChangesOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(ListChangesOptions, WithFirst, (std::int64_t value), First = null::From(value))
};

// "find-url": the bookmarks at one address.
struct FindURLOptions {
  NullString DB;

  SORVANE_SETTER(FindURLOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
};

// Link checks (CheckLinks). Progress, when set, receives the bookmarks
// checked so far and the number to check, from the calling thread; Stop,
// when set and true, ends the checks early, keeping what was found.
struct CheckLinksOptions {
  NullString DB;
  NullString FolderID;            // the folder and everything below it; all when unset
  NullInt64 OlderThanSeconds;     // only links not checked within this time
  std::int64_t Concurrency = 16;  // requests at once, over all hosts
  std::chrono::milliseconds Timeout{10000};
  bool FixRedirects = false;  // rewrite permanently moved URLs to their target
  std::function<void(std::int64_t done, std::int64_t total)> Progress;
  const std::atomic<bool>* Stop = nullptr;

  SORVANE_SETTER(CheckLinksOptions, WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SETTER(CheckLinksOptions, WithFolderID, (std::string value), FolderID = null::From(std::move(value)))
  SORVANE_SETTER(CheckLinksOptions, WithOlderThan, (std::chrono::seconds value),
                 OlderThanSeconds = null::From(static_cast<std::int64_t>(value.count())))
  SORVANE_SETTER(CheckLinksOptions, WithConcurrency, (std::int64_t value), Concurrency = value)
  SORVANE_SETTER(CheckLinksOptions, WithTimeout, (std::chrono::milliseconds value), Timeout = value)
  SORVANE_SETTER(CheckLinksOptions, WithFixRedirects, (bool value), FixRedirects = value)
  SORVANE_SETTER(CheckLinksOptions, WithProgress, (std::function<void(std::int64_t, std::int64_t)> value),
                 Progress = std::move(value))
  SORVANE_SETTER(CheckLinksOptions, WithStop, (const std::atomic<bool>* value), Stop = value)
};

struct FetchPageOptions {
  std::chrono::milliseconds Timeout{10000};

  SORVANE_SETTER(FetchPageOptions, WithTimeout, (std::chrono::milliseconds value), Timeout = value)
};

#undef SORVANE_SETTER

inline AddBookOptions DefaultAddBookOptions() { return {}; }
inline AddFolderOptions DefaultAddFolderOptions() { return {}; }
inline AddTagsOptions DefaultAddTagsOptions() { return {}; }
inline GetBookOptions DefaultGetBookOptions() { return {}; }
inline GetParentNameOptions DefaultGetParentNameOptions() { return {}; }
inline RemoveBookOptions DefaultRemoveBookOptions() { return {}; }
inline RemoveFolderOptions DefaultRemoveFolderOptions() { return {}; }
inline RemoveTagsOptions DefaultRemoveTagsOptions() { return {}; }
inline UpdateBookOptions DefaultUpdateBookOptions() { return {}; }
inline UpdateFolderOptions DefaultUpdateFolderOptions() { return {}; }
// Bookmarks and folders at every level, manual order, ascending, no limit.
inline ListBookOptions DefaultListBooksOptions() { return {}; }
// All tags, ascending.
inline ListTagsOptions DefaultListTagsOptions() { return {}; }
// Every bookmark, 16 requests at once, 10 seconds for each answer.
inline CheckLinksOptions DefaultCheckLinksOptions() { return {}; }
// 10 seconds for the page.
inline FetchPageOptions DefaultFetchPageOptions() { return {}; }

// --- Records from storage rows ---------------------------------------------------

Book toBook(const db::BookDTO& row);
std::vector<Book> toBooks(const std::vector<db::BookDTO>& rows);
// The tag column's text as a list: "" -> {}, otherwise split at every ",".
std::vector<std::string> parseTags(std::string_view text);

// --- Operations -------------------------------------------------------------------

// Adds a bookmark after its future siblings; the name defaults to the URL.
Result<Book> AddBook(const std::string& url, const AddBookOptions& options = {});
// The bookmark or folder with this ID; ErrBookOrFolderNotFound when none.
Result<Book> GetBook(const std::string& id, const GetBookOptions& options = {});
// Renames, re-points, retags nothing; moves and reorders. ErrNoUpdate when no
// field is given.
Result<Book> UpdateBook(const std::string& id, const UpdateBookOptions& options = {});
Result<void> RemoveBook(const std::string& id, const RemoveBookOptions& options = {});

Result<Book> AddFolder(const std::string& name, const AddFolderOptions& options = {});
// Renames, moves (with the whole subtree) and reorders a folder; a move into
// the folder itself or its subtree fails with ErrFolderIntoItself.
Result<Book> UpdateFolder(const std::string& id, const UpdateFolderOptions& options = {});
// Removes the folder and everything below it.
Result<void> RemoveFolder(const std::string& id, const RemoveFolderOptions& options = {});
// The names from the top-level ancestor down to the item itself.
Result<std::vector<std::string>> GetParentNames(const std::string& id, const GetParentNameOptions& options = {});

Result<std::vector<Book>> ListBooks(const ListBookOptions& options = {});
Result<std::vector<std::string>> ListTags(const ListTagsOptions& options = {});
Result<Book> AddTags(const std::string& id, const std::vector<std::string>& tags, const AddTagsOptions& options = {});
Result<Book> RemoveTags(const std::string& id, const std::vector<std::string>& tags,
                        const RemoveTagsOptions& options = {});

// --- Undo ---------------------------------------------------------------------------
// Every change above, and every import, is recorded in the database file in
// the transaction that makes it, with what it takes to put back exactly what
// was there: the same IDs, order keys, tags, parents and times. The history
// keeps the newest 100 changes and every change of the last 30 days,
// whichever are more; older ones go as new ones are recorded.

// There is no change left that has not been undone.
inline const errors::Sentinel ErrNothingToUndo{"nothing to undo"};
// A change made outside the history since (by an older program, or by hand)
// left the database in a state the undo cannot safely start from: a row
// changed or gone, an ID taken, the folder to restore into gone. The error's
// message names the change and what stands in the way.
inline const errors::Sentinel ErrUndoConflict{"a later change stands in the way of undo"};

// One recorded change.
struct Change {
  std::int64_t ID = 0;  // increases with every change
  std::string Time;     // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string Kind;     // "add-book", "add-folder", "remove-book", "remove-folder", "update-book",
                        // "update-folder", "add-tags", "remove-tags", "import"
  std::string Summary;  // what the change did: "Removed folder Media and 4,140 items"
  bool Undone = false;

  friend bool operator==(const Change&, const Change&) = default;
};

struct UndoReport {
  std::string Summary;  // what the undo did: "Restored folder Media and 4,140 items"
  Change Undone;        // the change undone, now marked so

  friend bool operator==(const UndoReport&, const UndoReport&) = default;
};

// Reverses the newest change not undone yet, in one transaction, and marks
// it undone; the next call reverses the change before it. An undo is final:
// it is not itself a change, and cannot be redone. Fails with
// ErrNothingToUndo when every change is undone, and with ErrUndoConflict,
// changing nothing, when the database is not as the change left it.
Result<UndoReport> Undo(const UndoOptions& options = {});
// The recorded changes, newest first: all that are kept unless First limits
// them (ErrFirstTooSmall for 0 or less).
Result<std::vector<Change>> ListChanges(const ListChangesOptions& options = {});
// --- Link checks and page titles ------------------------------------------------

inline const errors::Sentinel ErrConcurrencyTooSmall{"concurrency too small"};
inline const errors::Sentinel ErrTimeoutTooSmall{"timeout too small"};
inline const errors::Sentinel ErrOlderThanTooSmall{"older-than too small"};

// A bookmark whose link is gone or could not be checked.
struct LinkProblem {
  std::string ID;
  std::string URL;
  LinkOutcome Outcome = LinkOutcome::kError;
  std::int64_t Status = 0;  // 0 when no HTTP status came
  std::string Error;        // clean text

  friend bool operator==(const LinkProblem&, const LinkProblem&) = default;
};

struct CheckLinksReport {
  std::int64_t Checked = 0;  // bookmarks whose link was checked
  std::int64_t OK = 0;
  std::int64_t Redirected = 0;
  std::int64_t Gone = 0;
  std::int64_t Errors = 0;
  std::int64_t Skipped = 0;           // bookmarks whose URL is not http or https
  std::int64_t Fixed = 0;             // redirected URLs rewritten to their target
  bool Stopped = false;               // Stop ended the checks early
  std::vector<LinkProblem> Problems;  // the gone and failed links, in the order found
};

// Checks the link of every http and https bookmark (below FolderID, not
// checked within OlderThanSeconds) and records each result as the
// bookmark's last check, in batches, so other commands are never shut out
// for long. A URL shared by several bookmarks is asked once. With
// FixRedirects each bookmark whose URL was only moved permanently (301,
// 308) gets its target as URL, through UpdateBook. Errors:
// ErrConcurrencyTooSmall, ErrTimeoutTooSmall, ErrOlderThanTooSmall,
// ErrFolderNotFound, and those of reading and writing the database (checks
// found before a failed write are lost, the others are kept).
Result<CheckLinksReport> CheckLinks(const CheckLinksOptions& options = {});

// The last check of bookmark `id`'s current URL; nullopt when none.
struct LinkCheckResult {
  LinkOutcome Outcome = LinkOutcome::kError;
  std::int64_t Status = 0;
  std::optional<std::string> FinalURL;
  std::optional<std::string> Error;
  std::string Checked;  // UTC, "YYYY-MM-DD HH:MM:SS"
};
Result<std::optional<LinkCheckResult>> GetLinkCheck(const std::string& id, const GetBookOptions& options = {});
// The last checks of the bookmarks `ids` in one read (a page of a listing):
// the ID and check of each bookmark that has one, in no particular order.
Result<std::vector<std::pair<std::string, LinkCheckResult>>> GetLinkChecks(const std::vector<std::string>& ids,
                                                                           const GetBookOptions& options = {});

// What a page says about itself: its title and description, clean one-line
// text, empty where it says nothing. Reads at most a megabyte within the
// timeout; does not touch the database. Errors: the page could not be
// fetched, is not HTML, or its server did not answer 2xx.
struct PageInfo {
  std::string Title;
  std::string Description;
};
Result<PageInfo> FetchPage(const std::string& url, const FetchPageOptions& options = {});

using Config = config::Config;
// The configuration in the data folder (created when missing).
Result<Config> GetConfig();
Result<Config> getConfigInternal(const sys::System& sys);
// Reads, changes and rewrites the configuration.
Result<void> UpdateConfig(const std::function<void(Config&)>& update);
Result<void> updateConfigInternal(const sys::System& sys, const std::function<void(Config&)>& update);

// --- Browser manifests --------------------------------------------------------------
// Each writes the browser's native-messaging manifest where the browser looks
// for it (on Windows also its registry keys), naming the executable beside
// the running one (/snap/bin/sorvane in a snap). They neither read the
// configuration nor open the database; running one again gives the same
// result. Errors: "error getting firefox manfiest path while installing
// manifest: %w" (chrome, chromium likewise), "error getting host path while
// installing manifest: %w", and those of writing the file and the keys.
Result<void> InstallManifestFirefox();
Result<void> InstallManifestChrome();
Result<void> InstallManifestChromium();
Result<void> installManifestFirefoxInternal(const sys::System& sys);
Result<void> installManifestChromeInternal(const sys::System& sys);
Result<void> installManifestChromiumInternal(const sys::System& sys);

// The companion extension's identifiers, a build setting: its Firefox add-on
// ID and its two origins in Chromium-based browsers. A browser passes one of
// them to the host it starts; the manifests list the same values.
std::array<std::string_view, 3> CompanionIdentifiers();

// --- Pages a browser shows ------------------------------------------------------------

inline FindURLOptions DefaultFindURLOptions() { return {}; }

// `url` as a browser writes it: scheme in lower case; for the schemes with
// a host (http, https, ws, wss, ftp, file) the host in lower case too, and
// "/" as the path when it is empty. The rest (user, port, path, query,
// fragment) is kept as it is.
std::string NormalizeURL(std::string_view url);

// Every bookmark whose address is `url` once both are normalised, by name;
// through an index, not a search of the addresses' text. Nothing for an
// address too long to be stored.
Result<std::vector<Book>> FindURL(const std::string& url, const FindURLOptions& options = {});

// The database file that sorvane.toml names does not exist.
inline const errors::Sentinel ErrConfiguredDatabaseMissing{"configured database missing"};

// For a request from a browser, which must not make a new empty file in
// place of one moved away: fails with ErrConfiguredDatabaseMissing (its
// message naming the file, the configuration and the command that creates
// the file) when `db` is not given, the configuration names a database file
// and nothing has that name. Creates nothing.
Result<void> CheckConfiguredDatabase(const NullString& db);
Result<void> checkConfiguredDatabaseInternal(const sys::System& sys, const NullString& db);

}  // namespace sorvane
