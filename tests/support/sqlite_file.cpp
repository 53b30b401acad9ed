/*
 * Lets tests change and inspect an SQLite file directly: each helper opens it read-write, runs its
 * SQL and closes it again, reporting trouble with ADD_FAILURE instead of throwing. DumpRows turns
 * the plain tables and the bookmarks_fts index into one text snapshot.
 */
#include "support/sqlite_file.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace sorvane::testing {

namespace {

sqlite3* open(const std::string& path) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file fails here instead of being made.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

void ExecSQL(const std::string& path, const std::string& sql) {
  sqlite3* db = open(path);
  if (db == nullptr) return;
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << "sql failed: " << (message ? message : "?") << "\n" << sql;
    sqlite3_free(message);
  }
  sqlite3_close(db);
}

std::vector<std::string> QuerySQL(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = open(path);
  if (db == nullptr) return rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "sql failed: " << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_close(db);
    return rows;
  }
  // Each row becomes its columns joined by |, with NULL spelled out: (1, NULL, 'x') gives
  // "1|NULL|x".
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) row += '|';
      const auto* text = sqlite3_column_text(stmt, i);
      row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

std::string DumpRows(const std::string& path) {
  std::string dump;
  // Tables come in name order, leaving out fts tables and names like sqlite_%; each table's rows
  // are sorted by their first two columns so the dump is stable.
  for (const auto& table : QuerySQL(path,
                                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                    "'%fts%' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    dump += "[" + table + "]\n";
    for (const auto& row : QuerySQL(path, "SELECT * FROM \"" + table + "\" ORDER BY 1, 2")) dump += row + "\n";
  }
  // The fts index is dumped through its columns by id, after the tables.
  for (const auto& row : QuerySQL(path, "SELECT id, name, url, description FROM bookmarks_fts ORDER BY id")) {
    dump += "fts " + row + "\n";
  }
  return dump;
}

}  // namespace sorvane::testing
