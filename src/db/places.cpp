#include "db/places.hpp"

#include <sqlite3.h>

#include <functional>

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

Error sqliteError(sqlite3* db) { return Error::New(sqlite3_errmsg(db)); }

std::string text(sqlite3_stmt* stmt, int column) {
  const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return value == nullptr ? std::string() : std::string(value, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Runs `sql` and hands every row to `row`.
errors::Result<void> each(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return Fail(sqliteError(db));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return Fail(sqliteError(db));
  return {};
}

constexpr const char* kItems =
    "SELECT b.id, b.parent, b.type, IFNULL(b.title, ''), IFNULL(p.url, ''), IFNULL(b.guid, ''), "
    "IFNULL(b.dateAdded, 0), IFNULL(b.lastModified, 0), IFNULL(b.fk, 0) "
    "FROM moz_bookmarks AS b LEFT JOIN moz_places AS p ON p.id = b.fk ORDER BY b.parent, b.position, b.id";

// A tag is a folder in the tags root holding a bookmark of each tagged place.
constexpr const char* kTags =
    "SELECT b.fk, t.title FROM moz_bookmarks AS b JOIN moz_bookmarks AS t ON t.id = b.parent "
    "WHERE t.parent = (SELECT id FROM moz_bookmarks WHERE guid = 'tags________') AND b.fk IS NOT NULL "
    "AND t.title IS NOT NULL ORDER BY b.fk, t.title";

constexpr const char* kHasAnnotations =
    "SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name IN ('moz_items_annos', 'moz_anno_attributes')";

constexpr const char* kDescriptions =
    "SELECT a.item_id, a.content FROM moz_items_annos AS a JOIN moz_anno_attributes AS n "
    "ON n.id = a.anno_attribute_id WHERE n.name = 'bookmarkProperties/description' AND a.content IS NOT NULL";

}  // namespace

errors::Result<Places> ReadPlacesFile(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  if (rc != SQLITE_OK) return Fail(db != nullptr ? sqliteError(db) : Error::New("out of memory"));

  Places places;
  auto items = each(db, kItems, [&](sqlite3_stmt* s) {
    places.Items.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2),
                            text(s, 3), text(s, 4), text(s, 5), sqlite3_column_int64(s, 6), sqlite3_column_int64(s, 7),
                            sqlite3_column_int64(s, 8)});
  });
  if (!items) return Fail(items.error());
  auto tags =
      each(db, kTags, [&](sqlite3_stmt* s) { places.Tags.push_back({sqlite3_column_int64(s, 0), text(s, 1)}); });
  if (!tags) return Fail(tags.error());
  std::int64_t annotation_tables = 0;
  auto has = each(db, kHasAnnotations, [&](sqlite3_stmt* s) { annotation_tables = sqlite3_column_int64(s, 0); });
  if (!has) return Fail(has.error());
  if (annotation_tables == 2) {
    auto descriptions = each(db, kDescriptions, [&](sqlite3_stmt* s) {
      places.Descriptions.push_back({sqlite3_column_int64(s, 0), text(s, 1)});
    });
    if (!descriptions) return Fail(descriptions.error());
  }
  return places;
}

}  // namespace sorvane::db
