/*
 * Implements TestDB and the helpers that read a database directly. Each TestDB method opens a new
 * connection through connectDB for its one call. Each failing Result becomes a std::runtime_error
 * through orThrow, which fails the calling test. QueryCells and LikeIDs instead work inside a
 * transaction the caller supplies.
 */
#include "test_db.hpp"

#include <stdexcept>

#include "db/migrate.hpp"

namespace sorvane::db::testing {

namespace {

// Returns the value of a successful Result, or throws its error message. The if constexpr skips
// the dereference for Result<void>.
template <class T>
T orThrow(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().Message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace

// path_ can be built from dir_ because dir_ is declared first. The one Connect() creates and
// migrates the file before any test uses it, and the connection is then dropped.
TestDB::TestDB() : path_(dir_.File("bookmarks.db")) { Connect(); }

NullString TestDB::Option() const { return null::From(path_); }

Connection TestDB::Connect() const { return orThrow(connectDB(Option(), "")); }

void TestDB::Exec(std::string_view sql, const std::vector<Param>& params) const {
  Connection conn = Connect();
  orThrow(conn.Exec(sql, params));
}

std::vector<TextRow> TestDB::Rows(std::string_view sql, const std::vector<Param>& params) const {
  Connection conn = Connect();
  std::vector<TextRow> result;
  for (const Cells& row : orThrow(QueryCells(conn, sql, params))) {
    TextRow& text = result.emplace_back();
    // A NULL cell becomes the text "NULL".
    for (const auto& value : row) text.push_back(value.value_or("NULL"));
  }
  return result;
}

void TestDB::Insert(const std::string& id, const std::optional<std::string>& parent_id, bool is_folder,
                    const std::string& name, const std::string& modified, const std::string& order,
                    const std::vector<std::string>& tags) const {
  Connection conn = Connect();
  // Top-level rows bind SQL NULL as their parent. Folders get a NULL URL, and bookmarks get a URL
  // that ends in their id.
  const Param parent = parent_id ? Param(*parent_id) : Param(nullptr);
  const Param url = is_folder ? Param(nullptr) : Param("https://example.com/" + id);
  orThrow(conn.Exec(
      "INSERT INTO \"bookmarks\"(\"id\", \"parent_id\", \"is_folder\", \"name\", \"url\", \"modified\", \"order\") "
      "VALUES(?, ?, ?, ?, ?, ?, ?)",
      {id, parent, is_folder, name, url, modified, order}));
  for (const std::string& tag : tags) {
    // OR IGNORE lets a tag that is already stored be reused. The link insert has no such clause,
    // so naming the same tag twice in one call throws.
    orThrow(conn.Exec("INSERT OR IGNORE INTO \"tags\"(\"tag\") VALUES (?)", {tag}));
    orThrow(conn.Exec("INSERT INTO \"bookmarks_tags\"(\"bookmark_id\", \"tag\") VALUES (?, ?)", {id, tag}));
  }
}

std::string Snapshot(const std::string& path) { return sorvane::testing::ReadFile(path); }

std::vector<std::string> IDs(const std::vector<BookDTO>& books) {
  std::vector<std::string> ids;
  for (const BookDTO& book : books) ids.push_back(book.ID);
  return ids;
}

Result<std::vector<Cells>> QueryCells(Transaction& tx, std::string_view sql, const std::vector<Param>& params) {
  std::vector<Cells> rows;
  auto done = tx.Query(sql, params, [&](const Row& row) {
    Cells& cells = rows.emplace_back();
    for (int column = 0; column < row.Width(); ++column) {
      // A NULL column becomes nullopt and any other value its text, so NULL and an empty string
      // stay distinct.
      cells.push_back(row.IsNull(column) ? std::nullopt : std::optional(row.Text(column)));
    }
    return true;
  });
  if (!done) return errors::Fail(done.error());
  return rows;
}

std::vector<std::string> LikeIDs(Transaction& tx, const std::string& text) {
  std::vector<std::string> ids;
  const auto rows = orThrow(
      QueryCells(tx, "SELECT id FROM bookmarks WHERE name LIKE ?1 OR description LIKE ?1 OR url LIKE ?1 ORDER BY id",
                 {"%" + text + "%"}));
  for (const Cells& row : rows) ids.push_back(row.at(0).value_or(""));
  return ids;
}

}  // namespace sorvane::db::testing
