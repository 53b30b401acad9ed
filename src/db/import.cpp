#include "db/import.hpp"

#include <sqlite3.h>
#include <uuid/uuid.h>

#include <utility>

#include "db/migrate.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

Error sqliteError(sqlite3* db) { return Error::New(sqlite3_errmsg(db)); }

// The statements of a session, by slot.
enum Slot : int {
  kExists,
  kFolderExists,
  kChildren,
  kTopChildren,
  kTags,
  kAddBook,
  kAddFolder,
  kAddTag,
  kLinkTag,
  kRows,
  kLinks,
  kSlots,
};

// The stored time, unless the given one is a time SQLite can write.
constexpr const char* kModified = "IFNULL(datetime(?, 'unixepoch'), datetime())";

const std::string kAddBookSQL = std::string(
                                    "INSERT INTO \"bookmarks\"(\"id\", \"url\", \"is_folder\", \"name\", "
                                    "\"description\", \"parent_id\", \"order\", \"modified\") VALUES(?, ?, 0, ?, ?, "
                                    "?, ?, ") +
                                kModified + ")";
const std::string kAddFolderSQL = std::string(
                                      "INSERT INTO \"bookmarks\"(\"id\", \"is_folder\", \"name\", \"parent_id\", "
                                      "\"order\", \"modified\") VALUES(?, 1, ?, ?, ?, ") +
                                  kModified + ")";
constexpr const char* kChildColumns =
    "SELECT \"id\", \"is_folder\", \"name\", IFNULL(\"url\", ''), \"order\" FROM \"bookmarks\" ";

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void bindNull(sqlite3_stmt* stmt, int index, const NullString& text) {
  if (text.Valid) {
    bindText(stmt, index, text.String);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

void bindNull(sqlite3_stmt* stmt, int index, const NullInt64& value) {
  if (value.Valid) {
    sqlite3_bind_int64(stmt, index, value.Int64);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

NullString columnNull(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return NullString{};
  return NullString{columnText(stmt, column), true, false};
}

// One open file, closed when it goes away.
struct Handle {
  sqlite3* db = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { sqlite3_close_v2(db); }
};

Result<void> run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(sqliteError(db));
  return {};
}

void rollback(sqlite3* db) {
  // A failed statement may have ended the transaction already.
  if (sqlite3_get_autocommit(db) == 0) (void)run(db, "ROLLBACK");
}

}  // namespace

std::string NewID() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

Bulk::~Bulk() {
  for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
}

Result<sqlite3_stmt*> Bulk::prepared(int slot, const char* sql) {
  if (statements_.empty()) statements_.assign(kSlots, nullptr);
  sqlite3_stmt*& stmt = statements_[static_cast<size_t>(slot)];
  if (stmt == nullptr) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return Fail(sqliteError(db_));
    }
  } else {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  return stmt;
}

Result<void> Bulk::step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  // The texts bound without a copy must not be read after they go away.
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Fail(sqliteError(db_));
  return {};
}

Result<bool> Bulk::Exists(const std::string& id, bool folder) {
  auto stmt = folder
                  ? prepared(kFolderExists, "SELECT COUNT(1) FROM \"bookmarks\" WHERE \"id\" = ? AND \"is_folder\" = 1")
                  : prepared(kExists, "SELECT COUNT(1) FROM \"bookmarks\" WHERE \"id\" = ?");
  if (!stmt) return Fail(stmt.error());
  bindText(*stmt, 1, id);
  const int rc = sqlite3_step(*stmt);
  const bool found = rc == SQLITE_ROW && sqlite3_column_int64(*stmt, 0) > 0;
  sqlite3_reset(*stmt);
  if (rc != SQLITE_ROW) return Fail(sqliteError(db_));
  return found;
}

Result<std::vector<ChildRow>> Bulk::Children(const NullString& parent) {
  // Two statements rather than "IS ?", so that both use the parent index.
  static const std::string kInFolder =
      std::string(kChildColumns) + "WHERE \"parent_id\" = ? ORDER BY \"order\", \"id\"";
  static const std::string kAtTop =
      std::string(kChildColumns) + "WHERE \"parent_id\" IS NULL ORDER BY \"order\", \"id\"";
  auto stmt = parent.Valid ? prepared(kChildren, kInFolder.c_str()) : prepared(kTopChildren, kAtTop.c_str());
  if (!stmt) return Fail(stmt.error());
  if (parent.Valid) bindText(*stmt, 1, parent.String);
  std::vector<ChildRow> rows;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    rows.push_back({columnText(*stmt, 0), sqlite3_column_int(*stmt, 1) != 0, columnText(*stmt, 2), columnText(*stmt, 3),
                    columnText(*stmt, 4)});
  }
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return Fail(sqliteError(db_));
  return rows;
}

Result<std::vector<std::string>> Bulk::Tags() {
  auto stmt = prepared(kTags, "SELECT \"tag\" FROM \"tags\"");
  if (!stmt) return Fail(stmt.error());
  std::vector<std::string> tags;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) tags.push_back(columnText(*stmt, 0));
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return Fail(sqliteError(db_));
  return tags;
}

Result<void> Bulk::AddBook(const std::string& id, const std::string& url, const std::string& name,
                           const NullString& description, const NullString& parent, const std::string& order,
                           const NullInt64& modified) {
  auto stmt = prepared(kAddBook, kAddBookSQL.c_str());
  if (!stmt) return Fail(stmt.error());
  bindText(*stmt, 1, id);
  bindText(*stmt, 2, url);
  bindText(*stmt, 3, name);
  bindNull(*stmt, 4, description);
  bindNull(*stmt, 5, parent);
  bindText(*stmt, 6, order);
  bindNull(*stmt, 7, modified);
  return step(*stmt);
}

Result<void> Bulk::AddFolder(const std::string& id, const std::string& name, const NullString& parent,
                             const std::string& order, const NullInt64& modified) {
  auto stmt = prepared(kAddFolder, kAddFolderSQL.c_str());
  if (!stmt) return Fail(stmt.error());
  bindText(*stmt, 1, id);
  bindText(*stmt, 2, name);
  bindNull(*stmt, 3, parent);
  bindText(*stmt, 4, order);
  bindNull(*stmt, 5, modified);
  return step(*stmt);
}

Result<void> Bulk::AddTag(const std::string& tag) {
  auto stmt = prepared(kAddTag, "INSERT INTO \"tags\"(\"tag\") VALUES(?)");
  if (!stmt) return Fail(stmt.error());
  bindText(*stmt, 1, tag);
  return step(*stmt);
}

Result<void> Bulk::LinkTag(const std::string& id, const std::string& tag) {
  auto stmt = prepared(kLinkTag, "INSERT INTO \"bookmarks_tags\"(\"bookmark_id\", \"tag\") VALUES(?, ?)");
  if (!stmt) return Fail(stmt.error());
  bindText(*stmt, 1, id);
  bindText(*stmt, 2, tag);
  return step(*stmt);
}

Result<std::vector<TreeRow>> Bulk::Rows() {
  auto stmt = prepared(kRows,
                       "SELECT \"id\", \"parent_id\", \"is_folder\", \"name\", \"url\", \"description\", \"order\", "
                       "CAST(strftime('%s', \"modified\") AS INTEGER) FROM \"bookmarks\" ORDER BY \"parent_id\", "
                       "\"order\", \"id\"");
  if (!stmt) return Fail(stmt.error());
  std::vector<TreeRow> rows;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    TreeRow row{columnText(*stmt, 0),
                columnNull(*stmt, 1),
                sqlite3_column_int(*stmt, 2) != 0,
                columnText(*stmt, 3),
                columnNull(*stmt, 4),
                columnNull(*stmt, 5),
                columnText(*stmt, 6),
                {}};
    if (sqlite3_column_type(*stmt, 7) != SQLITE_NULL)
      row.Modified = NullInt64{sqlite3_column_int64(*stmt, 7), true, false};
    rows.push_back(std::move(row));
  }
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return Fail(sqliteError(db_));
  return rows;
}

Result<std::vector<TagLink>> Bulk::Links() {
  auto stmt =
      prepared(kLinks, "SELECT \"bookmark_id\", \"tag\" FROM \"bookmarks_tags\" ORDER BY \"bookmark_id\", \"tag\"");
  if (!stmt) return Fail(stmt.error());
  std::vector<TagLink> links;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) links.push_back({columnText(*stmt, 0), columnText(*stmt, 1)});
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return Fail(sqliteError(db_));
  return links;
}

Result<void> WithBulk(const NullString& explicit_db, const config::Config& cfg, BulkMode mode,
                      const std::function<Result<void>(Bulk&)>& work) {
  // The usual connection locates, creates and migrates the file; the session
  // then opens it on its own handle, where statements can be kept prepared.
  std::string path;
  {
    auto conn = connectDB(explicit_db, cfg.DB);
    if (!conn) return Fail("error connecting to database while running a bulk transaction: %w", conn.error());
    path = conn->Path();
  }
  Handle handle;
  if (sqlite3_open_v2(path.c_str(), &handle.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Error err = handle.db != nullptr ? sqliteError(handle.db) : Error::New("out of memory");
    return Fail("error opening database while running a bulk transaction: %w", err);
  }
  sqlite3* db = handle.db;
  if (auto ok = run(db, "PRAGMA foreign_keys = ON"); !ok) {
    return Fail("error opening database while running a bulk transaction: %w", ok.error());
  }
  // A writer takes the lock before its first read, so a long import cannot
  // fail at its first write after all its reading.
  if (auto ok = run(db, mode == BulkMode::kRead ? "BEGIN" : "BEGIN IMMEDIATE"); !ok) {
    return Fail("error beginning transaction while running a bulk transaction: %w", ok.error());
  }

  Result<void> done;
  {
    Bulk bulk(db);
    try {
      done = work(bulk);
    } catch (...) {
      rollback(db);
      throw;
    }
  }
  if (!done) {
    rollback(db);
    return Fail("error while running a bulk transaction: %w", done.error());
  }
  if (mode != BulkMode::kWrite) {
    rollback(db);
    return {};
  }
  if (auto ok = run(db, "COMMIT"); !ok) {
    rollback(db);
    return Fail("error committing transaction while running a bulk transaction: %w", ok.error());
  }
  // As every writing connection does on closing: statistics for the planner.
  (void)run(db, "PRAGMA analysis_limit=400; PRAGMA optimize");
  return {};
}

}  // namespace sorvane::db
