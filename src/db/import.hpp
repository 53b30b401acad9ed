#pragma once

// Whole-tree work on the database: an import of thousands of bookmarks and
// an export of all of them. A core call per bookmark would open the file,
// begin, prepare and commit every time; a Bulk session is one connection and
// one transaction whose statements are prepared once and reused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "errors/error.hpp"
#include "null/null.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace sorvane::db {

using errors::Result;
using null::NullInt64;
using null::NullString;

// An item already in a folder, as an import needs to know it.
struct ChildRow {
  std::string ID;
  bool IsFolder = false;
  std::string Name;
  std::string URL;  // empty for folders
  std::string Order;
};

// One row of the tree, as an export needs it.
struct TreeRow {
  std::string ID;
  NullString ParentID;
  bool IsFolder = false;
  std::string Name;
  NullString URL;
  NullString Description;
  std::string Order;
  NullInt64 Modified;  // seconds since 1970, not Valid when the stored text is not a time
};

struct TagLink {
  std::string BookmarkID;
  std::string Tag;
};

enum class BulkMode {
  kWrite,   // writes: the write lock at once (BEGIN IMMEDIATE), committed at the end
  kDryRun,  // writes that are all rolled back at the end
  kRead,    // reads only, from one snapshot
};

class Bulk;

// Opens the database the options name (located, created and migrated like
// every core operation, see connectDB), begins one transaction, runs `work`,
// sends what it gathered and then commits (kWrite, when all that succeeded)
// or rolls back (otherwise). A writing session takes its turn like every
// other writer, holds it until it ends and announces itself as an import to
// the writers that wait for it (WriteTurn::Announce).
// The connection is closed on every path. Errors: "error connecting to
// database while running a bulk transaction: %w", "error opening database
// while running a bulk transaction: %w", "error beginning transaction while
// running a bulk transaction: %w", "error while running a bulk transaction:
// %w" (around the failure of `work`), "error committing transaction while
// running a bulk transaction: %w".
Result<void> WithBulk(const NullString& explicit_db, const config::Config& cfg, BulkMode mode,
                      const std::function<Result<void>(Bulk&)>& work);

// The statements of one session, each prepared on first use and reset after
// every run. Only WithBulk makes one.
//
// Writes are gathered and sent in batches of many rows per statement: every
// statement that writes a bookmark makes the full-text index write out what
// it holds in memory, so one statement per row would cost a hundred times
// more. Reads see what has been sent: the writer keeps track of what it
// gathered itself. Tags are sent before rows and rows before tag links, so a
// link may name a row or tag of the same batch, and a row a parent gathered
// before it.
class Bulk {
 public:
  ~Bulk();
  Bulk(const Bulk&) = delete;
  Bulk& operator=(const Bulk&) = delete;

  // Whether a row with this ID exists; with `folder`, a folder with this ID.
  Result<bool> Exists(const std::string& id, bool folder);
  // The items whose parent is `parent` (the top level when not Valid).
  Result<std::vector<ChildRow>> Children(const NullString& parent);
  // Every tag in the tag table.
  Result<std::vector<std::string>> Tags();

  // Gather a row, a tag or a link; a full batch is sent at once. A Valid
  // `modified` (seconds since 1970) is stored as that time, otherwise the
  // column's default, now. Errors: those of Flush.
  Result<void> AddBook(const std::string& id, const std::string& url, const std::string& name,
                       const NullString& description, const NullString& parent, const std::string& order,
                       const NullInt64& modified);
  Result<void> AddFolder(const std::string& id, const std::string& name, const NullString& parent,
                         const std::string& order, const NullInt64& modified);
  Result<void> AddTag(const std::string& tag);
  Result<void> LinkTag(const std::string& id, const std::string& tag);
  // Sends everything gathered. Errors: SQLite's, of the batch that failed.
  Result<void> Flush();
  // Records every row and tag this session has added as one change of the
  // history (db/history.hpp), for undo to take away again: the rows by ID
  // alone, which keeps a large import's record small. Records nothing when
  // no row was added. Sends what is gathered first. Errors: SQLite's.
  Result<void> RecordChange(const std::string& kind, const std::string& summary, const std::string& undo_summary);

  // Every row, grouped by parent, each group in manual order (the order
  // key, then the ID).
  Result<std::vector<TreeRow>> Rows();
  // Every tag link, by bookmark ID and then tag.
  Result<std::vector<TagLink>> Links();

 private:
  friend Result<void> WithBulk(const NullString&, const config::Config&, BulkMode,
                               const std::function<Result<void>(Bulk&)>&);
  explicit Bulk(sqlite3* db) : db_(db) {}

  struct Item {
    std::string id;
    NullString url;  // not Valid for folders
    std::string name;
    NullString description;
    NullString parent;
    std::string order;
    NullInt64 modified;
  };

  // The cached statement `slot` for `sql`, reset and cleared of bindings.
  Result<sqlite3_stmt*> prepared(int slot, const char* sql);
  Result<void> step(sqlite3_stmt* stmt);
  Result<void> gathered();
  template <class T, class Bind>
  Result<void> send(std::vector<T>& pending, int slot, std::string_view insert, std::string_view row, int width,
                    Bind bind);
  Result<void> sendTags();
  Result<void> sendItems();
  Result<void> sendLinks();

  sqlite3* db_;
  std::vector<sqlite3_stmt*> statements_;
  std::vector<std::string> tags_;
  std::vector<Item> items_;
  std::vector<TagLink> links_;
  // What has been sent, for RecordChange.
  std::vector<std::string> sent_ids_;
  std::vector<std::string> sent_tags_;
};

// A new random (version 4) UUID in its canonical lower-case form, as every
// new row gets.
std::string NewID();

}  // namespace sorvane::db
