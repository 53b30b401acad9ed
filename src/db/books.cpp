#include <fmt/format.h>

#include <string_view>

#include "db/db.hpp"
#include "db/execute.hpp"
#include "db/import.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// The search runs one LIKE per column and unites the ids: the trigram index
// serves a single LIKE, while three LIKEs joined by OR scan the whole table.
constexpr std::string_view kSearch =
    "\"child\".\"id\" IN (SELECT \"id\" FROM \"bookmarks_fts\" WHERE \"name\" LIKE ? UNION SELECT \"id\" FROM "
    "\"bookmarks_fts\" WHERE \"description\" LIKE ? UNION SELECT \"id\" FROM \"bookmarks_fts\" WHERE \"url\" LIKE "
    "?)";
// The same test on the row itself, for queries the trigram index cannot serve.
constexpr std::string_view kScan =
    "(\"child\".\"name\" LIKE ? OR \"child\".\"description\" LIKE ? OR \"child\".\"url\" LIKE ?)";
constexpr std::string_view kTagged =
    "\"child\".\"id\" IN (SELECT \"bookmark_id\" FROM \"bookmarks_tags\" WHERE \"tag\" IN (?))";

Result<std::string_view> orderColumn(const Order& order) {
  if (order == kOrderName) return "\"name\"";
  if (order == kOrderModified) return "\"modified\"";
  if (order == kOrderManual) return "\"order\"";
  return Fail(Error::New(fmt::format("unknown listing order \"{}\"", order)));
}

struct Sort {
  std::string_view keyword;     // ASC, DESC
  std::string_view comparison;  // how a later row compares with the cursor
};

Result<Sort> sortOf(const Direction& direction) {
  if (direction == kDirectionAsc) return Sort{"ASC", ">"};
  if (direction == kDirectionDesc) return Sort{"DESC", "<"};
  return Fail(Error::New(fmt::format("unknown listing direction \"{}\"", direction)));
}

// Whether the trigram index can answer the LIKE pattern of `query`: only a
// run of three or more characters between wildcards gives it trigrams to
// look up. Without one, the full-text table is either read whole or, when a
// run has three bytes but fewer characters ("日本", "€"), wrongly found
// empty. The index only narrows the rows down; SQLite's LIKE on the stored
// text decides, so testing the row's columns directly matches the same rows.
bool trigramServes(std::string_view query) {
  size_t run = 0;
  for (const char c : query) {
    if (c == '%' || c == '_') {
      run = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++run >= 3) {  // not a continuation byte
      return true;
    }
  }
  return false;
}

// SELECT IFNULL(<aggregate> of the order keys) among the children of
// `parent_id`, optionally only keys on one side of `key`.
Statement orderKeyStatement(std::string_view aggregate, const NullString& parent_id, std::string_view comparison = {},
                            const std::string& key = {}) {
  Statement where("WHERE");
  if (parent_id.Valid) {
    where.Add(Join::kAnd, "\"bookmarks\".\"parent_id\" = ?", {parent_id.String});
  } else {
    where.Add(Join::kAnd, "\"bookmarks\".\"parent_id\" IS NULL");
  }
  if (!comparison.empty()) where.Add(Join::kAnd, fmt::format("\"bookmarks\".\"order\" {} ?", comparison), {key});
  Statement stmt;
  stmt.Add(fmt::format("SELECT IFNULL({}(\"bookmarks\".\"order\"), '') AS \"order\" FROM \"bookmarks\"", aggregate));
  stmt.Add(Join::kSpace, "?", {where});
  return stmt;
}

Result<std::string> singleKey(Transaction& tx, const Statement& stmt) {
  auto keys = query<std::string>(tx, stmt);
  if (!keys) return Fail(keys.error());
  if (keys->empty()) return std::string();
  return std::move(keys->front());
}

}  // namespace

std::string selectBooks(std::string_view parent_name_column) {
  return fmt::format(
      "SELECT \"child\".\"id\",\"child\".\"url\",\"child\".\"name\",\"child\".\"description\",\"child\".\"parent_"
      "id\",\"child\".\"is_folder\",\"child\".\"order\",\"parent\".\"name\" AS \"{}\",IFNULL((SELECT "
      "GROUP_CONCAT(\"tag\") FROM \"bookmarks_tags\" WHERE \"bookmark_id\" = \"child\".\"id\"), '') AS \"tags\" "
      "FROM \"bookmarks\" AS \"child\" LEFT JOIN \"bookmarks\" AS \"parent\" ON \"parent\".\"id\" = "
      "\"child\".\"parent_id\"",
      parent_name_column);
}

// --- Listing ------------------------------------------------------------------

Result<Statement> getBooksStatement(const GetBooksArgs& args) {
  auto column = orderColumn(args.Order);
  if (!column) return Fail(column.error());
  auto sort = sortOf(args.Direction);
  if (!sort) return Fail(sort.error());

  Statement where("WHERE");
  if (!args.ID.empty()) where.Add(Join::kAnd, "\"child\".\"id\" = ?", {args.ID});
  if (args.IncludeBookmarks != args.IncludeFolders) {
    where.Add(Join::kAnd, "\"child\".\"is_folder\" = ?", {args.IncludeFolders});
  }
  if (args.ParentID.Dirty) {
    if (args.ParentID.Valid) {
      where.Add(Join::kAnd, "\"child\".\"parent_id\" = ?", {args.ParentID.String});
    } else {
      where.Add(Join::kAnd, "\"child\".\"parent_id\" IS NULL");
    }
  }
  if (args.Query.Dirty && args.Query.Valid) {
    // Not escaped: % and _ in the query act as wildcards.
    const std::string pattern = "%" + args.Query.String + "%";
    where.Add(Join::kAnd, std::string(trigramServes(args.Query.String) ? kSearch : kScan), {pattern, pattern, pattern});
  }
  if (!args.Tags.empty()) where.Add(Join::kAnd, std::string(kTagged), {args.Tags});
  if (args.After.Dirty && args.After.Valid) {
    // Rows after the cursor: further along the sort column, or level with it
    // and a greater id, matching the id tie-break of the ORDER BY below.
    where.Add(
        Join::kAnd,
        fmt::format("(\"child\".{0} {1} (SELECT {0} FROM \"bookmarks\" WHERE \"id\" = ?)", *column, sort->comparison),
        {args.After.String});
    where.Add(
        Join::kOr,
        fmt::format("(\"child\".{0} = (SELECT {0} from \"bookmarks\" WHERE \"id\" = ?) AND \"child\".\"id\" > ?))",
                    *column),
        {args.After.String, args.After.String});
  }

  Statement stmt;
  stmt.Add(selectBooks("parent_name"));
  stmt.Add(Join::kSpace, "?", {where});
  stmt.Add(Join::kSpace, fmt::format("ORDER BY \"child\".{} {}", *column, sort->keyword));
  stmt.Add(Join::kComma, "\"child\".\"id\" ASC");
  if (args.First.Dirty && args.First.Valid) stmt.Add(Join::kSpace, "LIMIT ?", {args.First.Int64});
  return stmt;
}

Result<std::vector<BookDTO>> GetBooks(Transaction& tx, const GetBooksArgs& args) {
  auto stmt = getBooksStatement(args);
  if (!stmt) return Fail("error building query while querying: %w", stmt.error());
  return query<BookDTO>(tx, *stmt);
}

// --- Writes -------------------------------------------------------------------

Statement addBookStatement(const std::string& id, const std::string& url, const std::string& name,
                           const std::string& order, const NullString& description, const NullString& parent_id) {
  Statement stmt;
  stmt.Add(
      "INSERT INTO \"bookmarks\"(\"id\", \"url\", \"is_folder\", \"name\", \"description\", \"parent_id\", "
      "\"order\") VALUES(?, ?, ?, ?, ?, ?, ?)",
      {id, url, false, name, description, parent_id, order});
  return stmt;
}

Statement addFolderStatement(const std::string& id, const std::string& name, const NullString& parent_id,
                             const std::string& order) {
  Statement stmt;
  stmt.Add("INSERT INTO \"bookmarks\"(\"id\", \"is_folder\", \"name\", \"parent_id\", \"order\") VALUES(?, ?, ?, ?, ?)",
           {id, true, name, parent_id, order});
  return stmt;
}

Statement updateBookStatement(const std::string& id, const UpdateBookArgs& args) {
  Statement set("SET");
  if (args.Name.Dirty) set.Add(Join::kComma, "\"name\" = ?", {args.Name});
  if (args.URL.Dirty) set.Add(Join::kComma, "\"url\" = ?", {args.URL});
  if (args.Description.Dirty) set.Add(Join::kComma, "\"description\" = ?", {args.Description});
  if (args.ParentID.Dirty) set.Add(Join::kComma, "\"parent_id\" = ?", {args.ParentID});
  if (!args.Order.empty()) set.Add(Join::kComma, "\"order\" = ?", {args.Order});
  Statement stmt;
  stmt.Add("UPDATE \"bookmarks\"");
  stmt.Add(Join::kSpace, "?", {set});
  stmt.Add(Join::kSpace, "WHERE \"id\" = ? AND \"is_folder\" = ?", {id, false});
  return stmt;
}

Statement updateFolderStatement(const std::string& id, const NullString& name, const NullString& parent_id,
                                const std::string& order) {
  Statement set("SET");
  if (name.Dirty) set.Add(Join::kComma, "\"name\" = ?", {name});
  if (parent_id.Dirty) set.Add(Join::kComma, "\"parent_id\" = ?", {parent_id});
  if (!order.empty()) set.Add(Join::kComma, "\"order\" = ?", {order});
  Statement stmt;
  stmt.Add("UPDATE \"bookmarks\"");
  stmt.Add(Join::kSpace, "?", {set});
  stmt.Add(Join::kSpace, "WHERE \"id\" = ? AND \"is_folder\" = ?", {id, true});
  return stmt;
}

Statement removeStatement(const std::string& id, bool is_folder) {
  Statement stmt;
  stmt.Add("DELETE FROM \"bookmarks\" WHERE id = ? AND is_folder = ?", {id, is_folder});
  return stmt;
}

Statement maxOrderStatement(const NullString& parent_id) { return orderKeyStatement("MAX", parent_id); }

Statement nextOrderStatement(const NullString& parent_id, const std::string& key) {
  return orderKeyStatement("MIN", parent_id, ">", key);
}

Statement prevOrderStatement(const NullString& parent_id, const std::string& key) {
  return orderKeyStatement("MAX", parent_id, "<", key);
}

Statement bookFolderExistsStatement(const std::string& id, bool is_folder) {
  Statement stmt;
  stmt.Add(
      "SELECT COUNT(1) AS \"num\" FROM \"bookmarks\" WHERE \"bookmarks\".\"id\" = ? AND \"bookmarks\".\"is_folder\" "
      "= ?",
      {id, is_folder});
  return stmt;
}

Result<std::string> AddBook(Transaction& tx, const std::string& url, const std::string& name, const std::string& order,
                            const NullString& description, const NullString& parent_id) {
  std::string id = NewID();
  if (auto done = exec(tx, addBookStatement(id, url, name, order, description, parent_id)); !done) {
    return Fail(done.error());
  }
  return id;
}

Result<std::string> AddFolder(Transaction& tx, const std::string& name, const NullString& parent_id,
                              const std::string& order) {
  std::string id = NewID();
  if (auto done = exec(tx, addFolderStatement(id, name, parent_id, order)); !done) return Fail(done.error());
  return id;
}

Result<void> UpdateBook(Transaction& tx, const std::string& id, const UpdateBookArgs& args) {
  return exec(tx, updateBookStatement(id, args));
}

Result<void> UpdateFolder(Transaction& tx, const std::string& id, const NullString& name, const NullString& parent_id,
                          const std::string& order) {
  return exec(tx, updateFolderStatement(id, name, parent_id, order));
}

Result<void> RemoveBook(Transaction& tx, const std::string& id) { return exec(tx, removeStatement(id, false)); }

Result<void> RemoveFolder(Transaction& tx, const std::string& id) { return exec(tx, removeStatement(id, true)); }

Result<std::string> MaxOrder(Transaction& tx, const NullString& parent_id) {
  return singleKey(tx, maxOrderStatement(parent_id));
}

Result<std::string> NextOrder(Transaction& tx, const NullString& parent_id, const std::string& key) {
  return singleKey(tx, nextOrderStatement(parent_id, key));
}

Result<std::string> PrevOrder(Transaction& tx, const NullString& parent_id, const std::string& key) {
  return singleKey(tx, prevOrderStatement(parent_id, key));
}

Result<bool> BookFolderExists(Transaction& tx, const std::string& id, bool is_folder) {
  auto n = count(tx, bookFolderExistsStatement(id, is_folder));
  if (!n) return Fail(n.error());
  return *n == 1;
}

}  // namespace sorvane::db
