#include "db/places.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <map>

#include "db/connection.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// Whole numbers as SQLite converts any stored value to one; a crafted file
// may store text or nothing where Firefox stores numbers.
std::int64_t number(const Row& row, int column) { return row.Int64(column).value_or(0); }

// Runs `sql` and hands every row to `row`.
errors::Result<void> each(Connection& conn, const char* sql, const std::function<void(const Row&)>& row) {
  return conn.Query(sql, {}, [&](const Row& r) {
    row(r);
    return true;
  });
}

constexpr const char* kItemsQuery =
    "SELECT CAST(b.id AS INTEGER), CAST(b.parent AS INTEGER), CAST(b.type AS INTEGER), IFNULL(b.title, ''), "
    "IFNULL(p.url, ''), IFNULL(b.guid, ''), CAST(IFNULL(b.dateAdded, 0) AS INTEGER), "
    "CAST(IFNULL(b.lastModified, 0) AS INTEGER), CAST(IFNULL(b.fk, 0) AS INTEGER) "
    "FROM moz_bookmarks AS b LEFT JOIN moz_places AS p ON p.id = b.fk ORDER BY b.parent, b.position, b.id";

// A tag is a folder in the tags root holding a bookmark of each tagged place.
constexpr const char* kTagsQuery =
    "SELECT CAST(b.fk AS INTEGER), t.title FROM moz_bookmarks AS b JOIN moz_bookmarks AS t ON t.id = b.parent "
    "WHERE t.parent = (SELECT id FROM moz_bookmarks WHERE guid = 'tags________') AND b.fk IS NOT NULL "
    "AND t.title IS NOT NULL ORDER BY b.fk, t.title";

constexpr const char* kDescriptions =
    "SELECT CAST(a.item_id AS INTEGER), a.content FROM moz_items_annos AS a JOIN moz_anno_attributes AS n "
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
  // Read-only, its schema trusted with nothing, every text bounded: see
  // FileKind::kForeign.
  auto conn = Connection::Setup(path, FileKind::kForeign);
  if (!conn) return Fail(conn.error());
  auto db = conn->Handle();
  if (!db) return Fail(db.error());
  if (auto cache = conn->Exec("PRAGMA cache_size = -8192", {}); !cache) return Fail(cache.error());
  Budget budget{std::chrono::steady_clock::now() + kTimeBudget, sqlite3_memory_used() + kMemoryBudget, nullptr};
  sqlite3_progress_handler(*db, kBudgetStep, overBudget, &budget);
  const auto failed = [&](const errors::Error& error) {
    return budget.exceeded != nullptr ? Error::New(budget.exceeded) : error;
  };

  std::map<std::string, std::string> types;
  auto tables = each(*conn, kTables, [&](const Row& r) { types[r.Text(0)] = r.Text(1); });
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
  auto items = each(*conn, kItemsQuery, [&](const Row& r) {
    places.Items.push_back({number(r, 0), number(r, 1), number(r, 2), r.Text(3), r.Text(4), r.Text(5), number(r, 6),
                            number(r, 7), number(r, 8)});
  });
  if (!items) return Fail(failed(items.error()));
  auto tags = each(*conn, kTagsQuery, [&](const Row& r) { places.Tags.push_back({number(r, 0), r.Text(1)}); });
  if (!tags) return Fail(failed(tags.error()));
  if (annotations) {
    auto descriptions =
        each(*conn, kDescriptions, [&](const Row& r) { places.Descriptions.push_back({number(r, 0), r.Text(1)}); });
    if (!descriptions) return Fail(failed(descriptions.error()));
  }
  return places;
}

}  // namespace sorvane::db
