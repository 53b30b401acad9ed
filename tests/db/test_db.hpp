#pragma once

// A real database file for the storage layer's tests, and small helpers to
// look into it without going through the code under test.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "support/temp_dir.hpp"

namespace sorvane::db::testing {

using sorvane::testing::TempDir;

// One raw row with NULL written as "NULL", for whole-table comparisons.
using TextRow = std::vector<std::string>;
// One raw row with NULL as nullopt.
using Cells = std::vector<std::optional<std::string>>;

// Every row of a query, each value as its text.
Result<std::vector<Cells>> QueryCells(Transaction& tx, std::string_view sql, const std::vector<Param>& params = {});

// A fresh folder holding bookmarks.db, created and migrated by connectDB.
class TestDB {
 public:
  TestDB();

  const std::string& Path() const { return path_; }
  const TempDir& Dir() const { return dir_; }
  // The explicit database option that names this file.
  NullString Option() const;
  // A connection through connectDB; throws (failing the test) when it fails.
  Connection Connect() const;

  // Runs raw SQL on a connection of its own.
  void Exec(std::string_view sql, const std::vector<Param>& params = {}) const;
  std::vector<TextRow> Rows(std::string_view sql, const std::vector<Param>& params = {}) const;

  // Inserts a row with every column chosen, so listings have known order.
  void Insert(const std::string& id, const std::optional<std::string>& parent_id, bool is_folder,
              const std::string& name, const std::string& modified, const std::string& order,
              const std::vector<std::string>& tags = {}) const;

 private:
  TempDir dir_;
  std::string path_;
};

// The bytes of a database file with no connection open: all of its content.
std::string Snapshot(const std::string& path);

// The ids of rows, in order.
std::vector<std::string> IDs(const std::vector<BookDTO>& books);

// The ids of the rows whose name, description or URL is LIKE %text%, as
// SQLite's own LIKE on the bookmarks table decides; sorted.
std::vector<std::string> LikeIDs(Transaction& tx, const std::string& text);

}  // namespace sorvane::db::testing
