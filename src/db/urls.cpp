#include <string>
#include <vector>

#include "db/db.hpp"
#include "db/execute.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

Statement getBooksByURLStatement(const std::vector<std::string>& urls) {
  Statement stmt;
  stmt.Add(selectBooks("parent_name"));
  // Each address is its own equality on the index of addresses without
  // regard to case: a list or an OR of them is served by the same index.
  Statement where("WHERE");
  for (const auto& url : urls) where.Add(Join::kOr, R"sql("child"."url" = ? COLLATE NOCASE)sql", {url});
  if (urls.empty()) where.Add(Join::kOr, "0");
  stmt.Add(Join::kSpace, "?", {where});
  stmt.Add(R"sql(ORDER BY "child"."name" ASC,"child"."id" ASC)sql");
  return stmt;
}

Result<std::vector<BookDTO>> GetBooksByURL(Transaction& tx, const std::vector<std::string>& urls) {
  return query<BookDTO>(tx, getBooksByURLStatement(urls));
}

}  // namespace sorvane::db
