#include <cctype>
#include <string>

#include "db/db.hpp"

namespace sorvane::db {

namespace {

// The least text greater than every text that starts with `prefix`: its last
// byte raised by one (a prefix of 0xff bytes has none, and is not an ID).
std::string successor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

std::string caseOf(std::string_view text, int (*convert)(int)) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<std::vector<IDPrefixRow>> FindIDsByPrefix(Transaction& tx, std::string_view prefix, ItemKind kind,
                                                 std::int64_t limit) {
  // Two ranges of the primary key, the prefix in lower and in upper case:
  // IDs are written in one case, so together they find them ignoring case
  // while each reads only the rows that match.
  const std::string lower = caseOf(prefix, [](int c) { return std::tolower(c); });
  const std::string upper = caseOf(prefix, [](int c) { return std::toupper(c); });
  std::string kind_filter;
  if (kind == ItemKind::kBook) kind_filter = R"( AND "is_folder" = 0)";
  if (kind == ItemKind::kFolder) kind_filter = R"( AND "is_folder" = 1)";
  std::string sql = R"(SELECT "id", "name", "is_folder" FROM "bookmarks" WHERE "id" >= ? AND "id" < ?)" + kind_filter;
  std::vector<Param> params = {lower, successor(lower)};
  if (upper != lower) {
    sql += R"( UNION SELECT "id", "name", "is_folder" FROM "bookmarks" WHERE "id" >= ? AND "id" < ?)" + kind_filter;
    params.emplace_back(upper);
    params.emplace_back(successor(upper));
  }
  sql += R"( ORDER BY 1 LIMIT ?)";
  params.emplace_back(limit);

  std::vector<IDPrefixRow> rows;
  auto done = tx.Query(sql, params, [&](const Row& row) {
    rows.push_back({row.Text(0), row.Text(1), row.Int64(2).value_or(0) == 1});
    return true;
  });
  if (!done) return errors::Fail(done.error());
  return rows;
}

}  // namespace sorvane::db
