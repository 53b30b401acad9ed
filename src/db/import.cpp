#include "db/import.hpp"

#include <sqlite3.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <utility>

#include "db/connection.hpp"
#include "db/history.hpp"
#include "db/migrate.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// The statements of a session, by slot.
enum Slot : int {
  kExists,
  kFolderExists,
  kChildren,
  kTopChildren,
  kTags,
  kItems,
  kTagBatch,
  kLinkBatch,
  kRows,
  kLinks,
  kChangeRows,
  kChangeTags,
  kSlots,
};

// Rows per statement of a batch: the full-text index writes out what it
// holds at the end of every statement, and merges what it wrote. 2000 rows
// of 8 values stay below SQLite's limit of 32766 bound values.
constexpr size_t kBatch = 2000;

// The multi-row INSERT of `rows` rows, each `row`.
std::string batchSQL(std::string_view insert, std::string_view row, size_t rows) {
  std::string sql(insert);
  sql += " VALUES ";
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ',';
    sql += row;
  }
  return sql;
}

constexpr std::string_view kInsertItems =
    R"sql(INSERT INTO "bookmarks"("id", "url", "is_folder", "name", "description", "parent_id", "order", )sql"
    R"sql("modified"))sql";
// The stored time, unless the given one is a time SQLite can write.
constexpr std::string_view kItemRow = "(?, ?, ?, ?, ?, ?, ?, IFNULL(datetime(?, 'unixepoch'), datetime()))";
constexpr std::string_view kInsertTags = R"sql(INSERT INTO "tags"("tag"))sql";
constexpr std::string_view kTagRow = "(?)";
constexpr std::string_view kInsertLinks = R"sql(INSERT INTO "bookmarks_tags"("bookmark_id", "tag"))sql";
constexpr std::string_view kLinkRow = "(?, ?)";

constexpr const char* kChildColumns =
    R"sql(SELECT "id", "is_folder", "name", IFNULL("url", ''), "order" FROM "bookmarks" )sql";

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

// A statement prepared for one use, finalized when it goes away.
struct Finalizer {
  sqlite3_stmt* stmt = nullptr;
  Finalizer() = default;
  Finalizer(const Finalizer&) = delete;
  Finalizer& operator=(const Finalizer&) = delete;
  ~Finalizer() { sqlite3_finalize(stmt); }
};

Result<void> run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(StatementError(db));
  return {};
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
      return Fail(StatementError(db_));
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
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Fail(StatementError(db_));
  return {};
}

Result<bool> Bulk::Exists(const std::string& id, bool folder) {
  auto stmt =
      folder ? prepared(kFolderExists, R"sql(SELECT COUNT(1) FROM "bookmarks" WHERE "id" = ? AND "is_folder" = 1)sql")
             : prepared(kExists, R"sql(SELECT COUNT(1) FROM "bookmarks" WHERE "id" = ?)sql");
  if (!stmt) return Fail(stmt.error());
  bindText(*stmt, 1, id);
  const int rc = sqlite3_step(*stmt);
  const bool found = rc == SQLITE_ROW && sqlite3_column_int64(*stmt, 0) > 0;
  sqlite3_reset(*stmt);
  if (rc != SQLITE_ROW) return Fail(StatementError(db_));
  return found;
}

Result<std::vector<ChildRow>> Bulk::Children(const NullString& parent) {
  // Two statements rather than "IS ?", so that both use the parent index.
  static const std::string kInFolder =
      std::string(kChildColumns) + R"sql(WHERE "parent_id" = ? ORDER BY "order", "id")sql";
  static const std::string kAtTop =
      std::string(kChildColumns) + R"sql(WHERE "parent_id" IS NULL ORDER BY "order", "id")sql";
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
  if (rc != SQLITE_DONE) return Fail(StatementError(db_));
  return rows;
}

Result<std::vector<std::string>> Bulk::Tags() {
  auto stmt = prepared(kTags, R"sql(SELECT "tag" FROM "tags")sql");
  if (!stmt) return Fail(stmt.error());
  std::vector<std::string> tags;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) tags.push_back(columnText(*stmt, 0));
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return Fail(StatementError(db_));
  return tags;
}

Result<void> Bulk::AddBook(const std::string& id, const std::string& url, const std::string& name,
                           const NullString& description, const NullString& parent, const std::string& order,
                           const NullInt64& modified) {
  items_.push_back({id, NullString{url, true, true}, name, description, parent, order, modified});
  return gathered();
}

Result<void> Bulk::AddFolder(const std::string& id, const std::string& name, const NullString& parent,
                             const std::string& order, const NullInt64& modified) {
  items_.push_back({id, NullString{}, name, NullString{}, parent, order, modified});
  return gathered();
}

Result<void> Bulk::AddTag(const std::string& tag) {
  tags_.push_back(tag);
  return gathered();
}

Result<void> Bulk::LinkTag(const std::string& id, const std::string& tag) {
  links_.push_back({id, tag});
  return gathered();
}

Result<void> Bulk::gathered() {
  if (items_.size() < kBatch && links_.size() < kBatch && tags_.size() < kBatch) return {};
  return Flush();
}

Result<void> Bulk::Flush() {
  if (auto ok = sendTags(); !ok) return ok;
  if (auto ok = sendItems(); !ok) return ok;
  return sendLinks();
}

// Sends `pending` in statements of kBatch rows (the last one shorter), each
// row bound by `bind` from its first parameter on, and empties it.
template <class T, class Bind>
Result<void> Bulk::send(std::vector<T>& pending, int slot, std::string_view insert, std::string_view row, int width,
                        Bind bind) {
  for (size_t at = 0; at < pending.size(); at += kBatch) {
    const size_t rows = std::min(kBatch, pending.size() - at);
    // Full batches share one prepared statement; the last, shorter one is
    // prepared for itself.
    const std::string sql = batchSQL(insert, row, rows);
    sqlite3_stmt* stmt = nullptr;
    Finalizer own;
    if (rows == kBatch) {
      auto cached = prepared(slot, sql.c_str());
      if (!cached) return Fail(cached.error());
      stmt = *cached;
    } else {
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &own.stmt, nullptr) != SQLITE_OK) return Fail(StatementError(db_));
      stmt = own.stmt;
    }
    for (size_t i = 0; i < rows; ++i) bind(stmt, static_cast<int>(i) * width + 1, pending[at + i]);
    if (auto ok = step(stmt); !ok) return ok;
  }
  pending.clear();
  return {};
}

Result<void> Bulk::sendTags() {
  sent_tags_.insert(sent_tags_.end(), tags_.begin(), tags_.end());
  return send(tags_, kTagBatch, kInsertTags, kTagRow, 1,
              [](sqlite3_stmt* stmt, int first, const std::string& tag) { bindText(stmt, first, tag); });
}

Result<void> Bulk::sendItems() {
  for (const Item& item : items_) sent_ids_.push_back(item.id);
  return send(items_, kItems, kInsertItems, kItemRow, 8, [](sqlite3_stmt* stmt, int first, const Item& item) {
    bindText(stmt, first, item.id);
    bindNull(stmt, first + 1, item.url);
    sqlite3_bind_int(stmt, first + 2, item.url.Valid ? 0 : 1);
    bindText(stmt, first + 3, item.name);
    bindNull(stmt, first + 4, item.description);
    bindNull(stmt, first + 5, item.parent);
    bindText(stmt, first + 6, item.order);
    bindNull(stmt, first + 7, item.modified);
  });
}

Result<void> Bulk::sendLinks() {
  return send(links_, kLinkBatch, kInsertLinks, kLinkRow, 2, [](sqlite3_stmt* stmt, int first, const TagLink& link) {
    bindText(stmt, first, link.BookmarkID);
    bindText(stmt, first + 1, link.Tag);
  });
}

Result<void> Bulk::RecordChange(const std::string& kind, const std::string& summary, const std::string& undo_summary) {
  if (auto ok = Flush(); !ok) return ok;
  if (sent_ids_.empty()) return {};
  if (auto ok = run(db_, PruneHistorySQL().c_str()); !ok) return ok;
  Finalizer insert;
  if (sqlite3_prepare_v2(db_, R"sql(INSERT INTO "changes" ("kind", "summary", "undo_summary") VALUES (?, ?, ?))sql", -1,
                         &insert.stmt, nullptr) != SQLITE_OK) {
    return Fail(StatementError(db_));
  }
  bindText(insert.stmt, 1, kind);
  bindText(insert.stmt, 2, summary);
  bindText(insert.stmt, 3, undo_summary);
  if (auto ok = step(insert.stmt); !ok) return ok;
  const sqlite3_int64 change = sqlite3_last_insert_rowid(db_);
  auto bind_id = [change](sqlite3_stmt* stmt, int first, const std::string& text) {
    sqlite3_bind_int64(stmt, first, change);
    bindText(stmt, first + 1, text);
  };
  // The times of the tags do not matter: undo only takes them away.
  if (auto ok = send(sent_tags_, kChangeTags,
                     R"sql(INSERT INTO "change_tags" ("change_id", "side", "bookmark_id", "tag", "modified"))sql",
                     "(?, 1, '', ?, datetime())", 2, bind_id);
      !ok) {
    return ok;
  }
  return send(sent_ids_, kChangeRows, R"sql(INSERT INTO "change_rows" ("change_id", "side", "id"))sql", "(?, 1, ?)", 2,
              bind_id);
}

Result<std::vector<TreeRow>> Bulk::Rows() {
  auto stmt = prepared(kRows, R"sql(SELECT "id", "parent_id", "is_folder", "name", "url", "description", "order", )sql"
                              R"sql(CAST(strftime('%s', "modified") AS INTEGER) FROM "bookmarks" )sql"
                              R"sql(ORDER BY "parent_id", "order", "id")sql");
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
  if (rc != SQLITE_DONE) return Fail(StatementError(db_));
  return rows;
}

Result<std::vector<TagLink>> Bulk::Links() {
  auto stmt =
      prepared(kLinks, R"sql(SELECT "bookmark_id", "tag" FROM "bookmarks_tags" ORDER BY "bookmark_id", "tag")sql");
  if (!stmt) return Fail(stmt.error());
  std::vector<TagLink> links;
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) links.push_back({columnText(*stmt, 0), columnText(*stmt, 1)});
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return Fail(StatementError(db_));
  return links;
}

Result<void> WithBulk(const NullString& explicit_db, const config::Config& cfg, BulkMode mode,
                      const std::function<Result<void>(Bulk&)>& work) {
  // The usual connection locates, creates and migrates the file; the
  // session's statements run on its handle, kept prepared.
  auto conn = connectDB(explicit_db, cfg.DB);
  if (!conn) return Fail("error connecting to database while running a bulk transaction: %w", conn.error());
  auto db = conn->Handle();
  if (!db) return Fail("error opening database while running a bulk transaction: %w", db.error());
  // A large import touches the pages of every index at random (IDs are
  // random), so the cache saves reads in proportion to the share of the
  // file it holds: 128 MiB made a 100,000-bookmark import (a 200 MB file)
  // about a quarter faster than 32 MiB, at more memory than the whole import
  // may take. The cache is a bound, not an allocation.
  // Each batch's statement journal keeps the pages the batch changes, tens
  // of MB in a large import: in a temporary file they are held by the
  // system's file cache instead of this process (the connection keeps them
  // in memory, which suits small writes).
  if (auto ok = conn->Exec("PRAGMA cache_size = -32768; PRAGMA temp_store = FILE", {}); !ok) {
    return Fail("error opening database while running a bulk transaction: %w", ok.error());
  }
  // A writer takes its turn and the lock before its first read, like every
  // other writer, so a long import cannot fail at its first write after all
  // its reading. It keeps them until it commits: writers that come meanwhile
  // wait, and are told they wait for an import.
  auto tx = OpenTransaction::Begin(*conn, mode == BulkMode::kRead ? Access::kRead : Access::kWrite);
  if (!tx) return Fail("error beginning transaction while running a bulk transaction: %w", tx.error());
  tx->Announce(Activity::kImport);

  Result<void> done;
  {
    Bulk bulk(*db);
    try {
      done = work(bulk);
      if (done) done = bulk.Flush();
    } catch (...) {
      (void)tx->Rollback();
      throw;
    }
  }
  if (!done) {
    (void)tx->Rollback();
    return Fail("error while running a bulk transaction: %w", done.error());
  }
  if (mode != BulkMode::kWrite) {
    (void)tx->Rollback();
    return {};
  }
  if (auto ok = tx->Commit(); !ok) {
    return Fail("error committing transaction while running a bulk transaction: %w", ok.error());
  }
  // The connection's upkeep when it closes gives the planner statistics.
  return {};
}

}  // namespace sorvane::db
