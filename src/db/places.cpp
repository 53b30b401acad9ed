#include "db/places.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <map>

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

constexpr const char* kDescriptions =
    "SELECT a.item_id, a.content FROM moz_items_annos AS a JOIN moz_anno_attributes AS n "
    "ON n.id = a.anno_attribute_id WHERE n.name = 'bookmarkProperties/description' AND a.content IS NOT NULL";

// Every table read must be a table: a view or a virtual table in a crafted
// file would run whatever query its author wrote.
constexpr const char* kTables =
    "SELECT name, type FROM sqlite_master WHERE name IN ('moz_bookmarks', 'moz_places', 'moz_items_annos', "
    "'moz_anno_attributes')";

// What reading a places database may cost. A real one of a hundred thousand
// bookmarks reads in well under a second; the limits stop a crafted file.
constexpr auto kTimeBudget = std::chrono::seconds(20);
constexpr std::int64_t kMemoryBudget = std::int64_t{128} << 20;
constexpr int kLongestText = 1 << 20;
// SQLite instructions between two looks at the budget.
constexpr int kBudgetStep = 10000;

struct Budget {
  std::chrono::steady_clock::time_point deadline;
  std::int64_t memory_limit = 0;
  const char* exceeded = nullptr;
};

int overBudget(void* data) {
  auto* budget = static_cast<Budget*>(data);
  if (std::chrono::steady_clock::now() > budget->deadline) {
    budget->exceeded = "reading the places database took too long";
  } else if (sqlite3_memory_used() > budget->memory_limit) {
    budget->exceeded = "reading the places database needed too much memory";
  }
  return budget->exceeded != nullptr ? 1 : 0;
}

}  // namespace

errors::Result<Places> ReadPlacesFile(const std::string& path, const std::function<void()>& opened) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  if (rc != SQLITE_OK) return Fail(db != nullptr ? sqliteError(db) : Error::New("out of memory"));
  // The schema of a file someone else made decides nothing: functions with
  // side effects stay out of its views, triggers and defaults.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestText);
  if (sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -8192", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return Fail(sqliteError(db));
  }
  Budget budget{std::chrono::steady_clock::now() + kTimeBudget, sqlite3_memory_used() + kMemoryBudget, nullptr};
  sqlite3_progress_handler(db, kBudgetStep, overBudget, &budget);
  const auto failed = [&](const errors::Error& error) {
    return budget.exceeded != nullptr ? Error::New(budget.exceeded) : error;
  };

  std::map<std::string, std::string> types;
  auto tables = each(db, kTables, [&](sqlite3_stmt* s) { types[text(s, 0)] = text(s, 1); });
  if (!tables) return Fail(failed(tables.error()));
  for (const char* name : {"moz_bookmarks", "moz_places"}) {
    const auto found = types.find(name);
    if (found == types.end()) return Fail(Error::New(fmt::format("no such table: {}", name)));
    if (found->second != "table") return Fail(Error::New(fmt::format("{} is a {}, not a table", name, found->second)));
  }
  const bool annotations = types["moz_items_annos"] == "table" && types["moz_anno_attributes"] == "table";
  // The files stay open until the handle closes, whatever becomes of their names.
  if (opened) opened();

  Places places;
  auto items = each(db, kItems, [&](sqlite3_stmt* s) {
    places.Items.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2),
                            text(s, 3), text(s, 4), text(s, 5), sqlite3_column_int64(s, 6), sqlite3_column_int64(s, 7),
                            sqlite3_column_int64(s, 8)});
  });
  if (!items) return Fail(failed(items.error()));
  auto tags =
      each(db, kTags, [&](sqlite3_stmt* s) { places.Tags.push_back({sqlite3_column_int64(s, 0), text(s, 1)}); });
  if (!tags) return Fail(failed(tags.error()));
  if (annotations) {
    auto descriptions = each(db, kDescriptions, [&](sqlite3_stmt* s) {
      places.Descriptions.push_back({sqlite3_column_int64(s, 0), text(s, 1)});
    });
    if (!descriptions) return Fail(failed(descriptions.error()));
  }
  return places;
}

}  // namespace sorvane::db
