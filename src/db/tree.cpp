#include <algorithm>

#include "db/db.hpp"
#include "db/execute.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

// Without ORDER BY SQLite takes the rows of a recursive query from a
// first-in first-out queue: the item, then its children, then theirs, so
// every row comes after its parent. Removing a folder walks this list
// backwards to delete children before parents.
//
// Both walks below use UNION, not UNION ALL: a damaged file may hold a
// folder that is its own ancestor, and a row met a second time is then
// dropped instead of walked again, so the walk ends after each row once.
// A row of one ID reads the same every time it is met within a statement.
Statement getParentAndChildrenStatement(const std::string& id) {
  const std::string select = selectBooks("parent");
  Statement stmt;
  stmt.Add("WITH RECURSIVE BOOK AS (" + select + R"sql( WHERE "child"."id" = ?)sql", {id});
  stmt.Add(Join::kSpace, "UNION " + select + R"sql( INNER JOIN BOOK ON BOOK.id = "child"."parent_id"))sql");
  stmt.Add(Join::kSpace,
           R"sql(SELECT "id","url","name","description","parent_id","is_folder","order","parent","tags" FROM BOOK)sql");
  return stmt;
}

Statement getBookFolderParentsStatement(const std::string& id) {
  constexpr std::string_view kSelect =
      R"sql(SELECT "child"."id","child"."url","child"."name","child"."parent_id" FROM "bookmarks" AS "child")sql";
  Statement stmt;
  stmt.Add("WITH RECURSIVE BOOK AS (" + std::string(kSelect) + R"sql( WHERE "child"."id" = ?)sql", {id});
  stmt.Add(Join::kSpace,
           "UNION " + std::string(kSelect) + R"sql( INNER JOIN BOOK ON BOOK.parent_id = "child"."id"))sql");
  stmt.Add(Join::kSpace, R"sql(SELECT "id","name","parent_id" FROM BOOK)sql");
  return stmt;
}

// One statement for the whole subtree: the full-text table writes out its
// pending changes at the start of every statement that may have to be
// undone, and a statement per row would leave (and merge) a segment per
// row. The parent links hold at the end of the statement, which is when
// SQLite checks them. UNION, not UNION ALL, so that a cycle would end.
Statement removeTreeStatement(const std::string& id) {
  Statement stmt;
  stmt.Add(R"sql(DELETE FROM "bookmarks" WHERE "id" IN (WITH RECURSIVE "tree"("id") AS (SELECT ? UNION SELECT )sql"
           R"sql("bookmarks"."id" FROM "bookmarks" INNER JOIN "tree" ON "bookmarks"."parent_id" = "tree"."id") )sql"
           R"sql(SELECT "id" FROM "tree"))sql",
           {id});
  return stmt;
}

namespace {

// The error for a walk that came back to `id`, a row on the cycle.
errors::Error cycleAt(const std::string& id) {
  return errors::Error::Wrap("%w through %s", errors::Error(ErrFolderCycle), id);
}

bool holds(const std::vector<BookDTO>& rows, const std::string& id) {
  return std::ranges::any_of(rows, [&](const BookDTO& row) { return row.ID == id; });
}

}  // namespace

Result<std::vector<BookDTO>> GetParentAndChildren(Transaction& tx, const std::string& id) {
  auto rows = query<BookDTO>(tx, getParentAndChildrenStatement(id));
  if (!rows) return rows;
  // Each row has one parent, so a row below the item that is on a cycle has
  // the item on that cycle too: the walk then reaches the item's own parent.
  if (!rows->empty() && rows->front().ParentID.Valid && holds(*rows, rows->front().ParentID.String)) {
    return errors::Fail(cycleAt(rows->front().ID));
  }
  return rows;
}

Result<std::vector<std::string>> GetBookFolderParents(Transaction& tx, const std::string& id) {
  auto rows = query<BookDTO>(tx, getBookFolderParentsStatement(id));
  if (!rows) return errors::Fail(rows.error());
  // The walk up ends at the top level unless it met a row twice.
  if (!rows->empty() && rows->back().ParentID.Valid && holds(*rows, rows->back().ParentID.String)) {
    return errors::Fail(cycleAt(rows->back().ParentID.String));
  }
  std::vector<std::string> names;
  names.reserve(rows->size());
  for (auto& row : *rows) names.push_back(std::move(row.Name));
  return names;
}

Result<void> RemoveTree(Transaction& tx, const std::string& id) { return exec(tx, removeTreeStatement(id)); }

}  // namespace sorvane::db
