#include "db/db.hpp"
#include "db/execute.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

// Without ORDER BY SQLite takes the rows of a recursive query from a
// first-in first-out queue: the item, then its children, then theirs, so
// every row comes after its parent. Removing a folder walks this list
// backwards to delete children before parents.
Statement getParentAndChildrenStatement(const std::string& id) {
  const std::string select = selectBooks("parent");
  Statement stmt;
  stmt.Add("WITH RECURSIVE BOOK AS (" + select + " WHERE \"child\".\"id\" = ?", {id});
  stmt.Add(Join::kSpace, "UNION ALL " + select + " INNER JOIN BOOK ON BOOK.id = \"child\".\"parent_id\")");
  stmt.Add(Join::kSpace,
           "SELECT \"id\",\"url\",\"name\",\"description\",\"parent_id\",\"is_folder\",\"order\",\"parent\",\"tags\" "
           "FROM BOOK");
  return stmt;
}

Statement getBookFolderParentsStatement(const std::string& id) {
  constexpr std::string_view kSelect =
      "SELECT \"child\".\"id\",\"child\".\"url\",\"child\".\"name\",\"child\".\"parent_id\" FROM \"bookmarks\" AS "
      "\"child\"";
  Statement stmt;
  stmt.Add("WITH RECURSIVE BOOK AS (" + std::string(kSelect) + " WHERE \"child\".\"id\" = ?", {id});
  stmt.Add(Join::kSpace,
           "UNION ALL " + std::string(kSelect) + " INNER JOIN BOOK ON BOOK.parent_id = \"child\".\"id\")");
  stmt.Add(Join::kSpace, "SELECT \"name\" FROM BOOK");
  return stmt;
}

Result<std::vector<BookDTO>> GetParentAndChildren(Transaction& tx, const std::string& id) {
  return query<BookDTO>(tx, getParentAndChildrenStatement(id));
}

Result<std::vector<std::string>> GetBookFolderParents(Transaction& tx, const std::string& id) {
  return query<std::string>(tx, getBookFolderParentsStatement(id));
}

}  // namespace sorvane::db
