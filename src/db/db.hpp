#pragma once

// The storage layer's public surface: the only door to the SQLite file for
// the core API. Every operation takes the Transaction of the current unit of
// work; the three execution operations open the file, run the unit of work
// and close it again.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "db/link_health.hpp"
#include "db/sort.hpp"
#include "errors/error.hpp"
#include "null/null.hpp"

struct sqlite3_stmt;

namespace sorvane::db {

using errors::Result;
using null::NullInt64;
using null::NullString;

// One bound parameter: text, 64-bit integer, boolean (stored as 1/0), NULL,
// or an optional value (NULL when not Valid).
using Param = std::variant<std::nullptr_t, std::string, std::int64_t, bool, NullString, NullInt64>;

// The current row of a running query, read in place: valid only during the
// call it is handed to. Columns count from 0 in the order of the SELECT; a
// reader finds a column by name once per statement and then reads it by
// position.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int Width() const;
  // The column's AS name, else the name SQLite gives it.
  std::string_view Name(int column) const;
  bool IsNull(int column) const;
  // The value when it is stored as an integer; nullopt for NULL, text, a
  // real number or a blob.
  std::optional<std::int64_t> Int64(int column) const;
  // The value as text (a number as SQLite writes it); empty for NULL.
  std::string Text(int column) const;
  // NULL as not Valid, any other value as its text.
  NullString NullText(int column) const;
  // The value as text without a copy, valid until the next row; empty for
  // NULL.
  std::string_view View(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

// Takes one row of a query; returns false to stop reading (the query then
// ends without an error).
using RowFn = std::function<bool(const Row&)>;

// What every statement runs through: an open connection (each statement
// commits on its own) or an open transaction.
class Transaction {
 public:
  virtual ~Transaction() = default;
  // Runs a statement; the number of affected rows is not examined.
  virtual Result<void> Exec(std::string_view sql, const std::vector<Param>& params) = 0;
  // Runs a query and hands each row to `each`, in order. Errors: SQLite's.
  virtual Result<void> Query(std::string_view sql, const std::vector<Param>& params, const RowFn& each) = 0;
};

// Whether a unit of work in a transaction writes. One that writes takes the
// write lock when it begins, so that it waits for other writers instead of
// failing half-way; one that only reads never takes it.
enum class Access { kRead, kWrite };

// A unit of work that yields a T.
template <class T>
using QueryTxFn = std::function<Result<T>(Transaction&)>;
using ExecTxFn = std::function<Result<void>(Transaction&)>;

// The row record of bookmark queries, filled by column name.
struct BookDTO {
  std::string ID;
  NullString URL;
  std::string Name;
  NullString Description;
  NullString ParentID;
  bool IsFolder = false;
  std::string Order;
  NullString ParentName;
  std::string Tags;

  friend bool operator==(const BookDTO&, const BookDTO&) = default;
};

// --- Execution operations ---------------------------------------------------
// Each connects with the explicit database option and the configured path,
// runs `work` (in a transaction, or on the connection) and closes the
// connection on every path. A failing or throwing unit of work rolls back.
// A transaction is begun for writing unless `access` says it only reads;
// a writer waits for its turn (db/wait.hpp) and fails with ErrBusy past the
// limit, or with "database is locked" when another program holds SQLite's
// write lock that long; nothing is then changed.

Result<void> ExecWithTransaction(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work);

// Merges the full-text index of the database the options name into one
// piece, after a bulk load left it in many: otherwise the writes that
// follow would merge it a slice at a time, each holding the write lock that
// much longer. Runs in steps of a bounded size, each a write transaction of
// its own, so other writers take their turns between them. Errors:
// "error connecting to database while merging the full-text index: %w",
// "error while merging the full-text index: %w"; the steps already done
// stay.
Result<void> MergeFullText(const NullString& explicit_db, const config::Config& cfg);

// Type-erased forms behind the templates below.
Result<void> queryWithTransactionErased(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work,
                                        Access access);
Result<void> queryWithDBErased(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work);

// Runs `work` through `run` (one of the erased operations above, given the
// unit of work) and hands back its value.
template <class T, class Run>
Result<T> runErased(const Run& run, const QueryTxFn<T>& work) {
  std::optional<T> value;
  auto done = run([&](Transaction& tx) -> Result<void> {
    auto result = work(tx);
    if (!result) return errors::Fail(result.error());
    value = std::move(*result);
    return {};
  });
  if (!done) return errors::Fail(done.error());
  // `run` succeeds only after `work` did, and that set the value.
  return std::move(*value);  // NOLINT(bugprone-unchecked-optional-access)
}

template <class T>
Result<T> QueryWithTransaction(const NullString& explicit_db, const config::Config& cfg, const QueryTxFn<T>& work,
                               Access access = Access::kWrite) {
  return runErased<T>(
      [&](const ExecTxFn& erased) { return queryWithTransactionErased(explicit_db, cfg, erased, access); }, work);
}

template <class T>
Result<T> QueryWithDB(const NullString& explicit_db, const config::Config& cfg, const QueryTxFn<T>& work) {
  return runErased<T>([&](const ExecTxFn& erased) { return queryWithDBErased(explicit_db, cfg, erased); }, work);
}

// --- Bookmark listing --------------------------------------------------------

struct GetBooksArgs {
  std::string ID;                 // when not empty, only this row
  bool IncludeBookmarks = false;  // both or neither: both kinds
  bool IncludeFolders = false;
  NullString ParentID;            // Dirty: Valid -> children of it, else the top level
  NullString Query;               // Dirty and Valid: substring search
  std::vector<std::string> Tags;  // any of these tags
  NullString After;               // Dirty and Valid: keyset cursor (an ID)
  db::Order Order = db::Order::kManual;
  db::Direction Direction = db::Direction::kAsc;
  NullInt64 First;                       // Dirty and Valid: row limit
  db::Health Health = db::Health::kAny;  // the last link check of each bookmark's URL
};

Result<std::vector<BookDTO>> GetBooks(Transaction& tx, const GetBooksArgs& args);

// The bookmarks whose address equals one of `urls` without regard to ASCII
// letter case, by name; through the index of addresses, however many rows
// share a host. The caller decides which of them are the same address.
Result<std::vector<BookDTO>> GetBooksByURL(Transaction& tx, const std::vector<std::string>& urls);

// --- Bookmark and folder writes -----------------------------------------------

struct UpdateBookArgs {
  NullString Name;
  NullString URL;
  NullString Description;
  NullString ParentID;
  std::string Order;  // written when not empty
};

// Each returns the new row's ID (a random version 4 UUID).
Result<std::string> AddBook(Transaction& tx, const std::string& url, const std::string& name, const std::string& order,
                            const NullString& description, const NullString& parent_id);
Result<std::string> AddFolder(Transaction& tx, const std::string& name, const NullString& parent_id,
                              const std::string& order);
Result<void> UpdateBook(Transaction& tx, const std::string& id, const UpdateBookArgs& args);
Result<void> UpdateFolder(Transaction& tx, const std::string& id, const NullString& name, const NullString& parent_id,
                          const std::string& order);
Result<void> RemoveBook(Transaction& tx, const std::string& id);
Result<void> RemoveFolder(Transaction& tx, const std::string& id);
// The greatest order key among the children of `parent_id` (the top level
// when not Valid); empty when there are none.
Result<std::string> MaxOrder(Transaction& tx, const NullString& parent_id);
// The least key greater than `key` among the children of `parent_id` (the
// top level when not Valid); empty when there is none.
Result<std::string> NextOrder(Transaction& tx, const NullString& parent_id, const std::string& key);
// The greatest key less than `key` among those children; empty when none.
Result<std::string> PrevOrder(Transaction& tx, const NullString& parent_id, const std::string& key);
// Whether exactly one row has this ID and this folder flag.
Result<bool> BookFolderExists(Transaction& tx, const std::string& id, bool is_folder);

// --- IDs by their start ----------------------------------------------------

// Which items a lookup by the start of an ID may find.
enum class ItemKind : std::uint8_t { kBook, kFolder, kAny };

struct IDPrefixRow {
  std::string ID;
  std::string Name;
  bool IsFolder = false;
};

// The items of `kind` whose ID starts with `prefix`, ignoring case, in ID
// order, at most `limit` of them. Reads only the matching range of the
// primary key, however many rows the table holds.
Result<std::vector<IDPrefixRow>> FindIDsByPrefix(Transaction& tx, std::string_view prefix, ItemKind kind,
                                                 std::int64_t limit);

// --- Tags -------------------------------------------------------------------

struct GetTagsArgs {
  std::vector<std::string> Tags;                   // when not empty: only these
  NullString Query;                                // Dirty and Valid: substring search
  NullString After;                                // Dirty and Valid: keyset cursor (a tag)
  db::Direction Direction = db::Direction::kDesc;  // kAsc ascending, anything else descending
  NullInt64 First;                                 // Dirty and Valid: row limit
};

Result<void> AddTags(Transaction& tx, const std::vector<std::string>& tags);
Result<void> LinkTags(Transaction& tx, const std::string& id, const std::vector<std::string>& tags);
Result<std::vector<std::string>> GetTags(Transaction& tx, const GetTagsArgs& args);
Result<void> UnlinkTags(Transaction& tx, const std::string& id, const std::vector<std::string>& tags);
Result<void> CleanOrphanedTags(Transaction& tx, const std::vector<std::string>& tags);

// --- Tree -------------------------------------------------------------------

// A walk of the tree that came back to where it had been: a damaged file
// holds a folder that is its own ancestor. The message names an ID on the
// cycle ("folders form a cycle through <id>").
inline const errors::Sentinel ErrFolderCycle{"folders form a cycle"};

// The item and all its descendants, each row after its parent. Fails with
// ErrFolderCycle when the item is its own ancestor.
Result<std::vector<BookDTO>> GetParentAndChildren(Transaction& tx, const std::string& id);
// The item's own name, then its parent's, up to the top level. Fails with
// ErrFolderCycle when the way up never reaches the top level.
Result<std::vector<std::string>> GetBookFolderParents(Transaction& tx, const std::string& id);
// Deletes the item and every row below it in one statement. The bookmarks'
// tag links must be gone first; an ID of no row deletes nothing.
Result<void> RemoveTree(Transaction& tx, const std::string& id);

// --- Link checks ---------------------------------------------------------------

// The result of checking one bookmark's URL.
struct LinkCheck {
  std::string BookID;
  std::string URL;  // the URL that was checked
  LinkOutcome Outcome = LinkOutcome::kError;
  NullInt64 Status;     // the last HTTP status, when one came
  NullString FinalURL;  // where the redirects ended, when they did
  NullString Error;     // why the check failed, in words
};

// A bookmark to check.
struct LinkTarget {
  std::string ID;
  std::string URL;
};

// The bookmarks below `folder_id` (at any depth; every bookmark when not
// Valid) whose current URL was never checked or not within the last
// `older_than_seconds` (every one when not Valid), in table order.
Result<std::vector<LinkTarget>> GetLinkTargets(Transaction& tx, const NullString& folder_id,
                                               const NullInt64& older_than_seconds);

// Records each check as the bookmark's last, stamped with the current time.
// A check whose bookmark is gone, or now has another URL, is dropped: it no
// longer says anything about the bookmark.
Result<void> RecordLinkChecks(Transaction& tx, const std::vector<LinkCheck>& checks);

// The last check of the bookmark's current URL, with when it ran (UTC,
// "YYYY-MM-DD HH:MM:SS"); nullopt when there is none.
struct LinkCheckRow {
  LinkCheck Check;
  std::string Checked;
};
Result<std::optional<LinkCheckRow>> GetLinkCheck(Transaction& tx, const std::string& id);
// The last checks of the current URLs of the bookmarks `ids`, in no
// particular order: one row for each bookmark that has one.
Result<std::vector<LinkCheckRow>> GetLinkChecks(Transaction& tx, const std::vector<std::string>& ids);

}  // namespace sorvane::db
