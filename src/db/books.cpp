#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "db/db.hpp"
#include "db/execute.hpp"
#include "db/import.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// A search with wildcards runs one LIKE per column and unites the ids: the
// trigram index serves a single LIKE, while three LIKEs joined by OR scan
// the whole table.
constexpr std::string_view kSearch =
    R"sql("child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "name" LIKE ? UNION SELECT "id" FROM )sql"
    R"sql("bookmarks_fts" WHERE "description" LIKE ? UNION SELECT "id" FROM "bookmarks_fts" WHERE "url" LIKE ?))sql";
// One without looks its text up as a phrase of trigrams in every column at
// once, from the index alone, and tests the rows found (kScan). The phrase
// is found wherever the LIKE matches, since the index folds case at least as
// far as LIKE does; the LIKE decides. Three LIKEs on the full-text table
// would each read the index and the stored text of every row they find.
constexpr std::string_view kPhrase =
    R"sql("child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ?))sql";
// The same test on the row itself, for queries the trigram index cannot serve.
constexpr std::string_view kScan =
    R"sql(("child"."name" LIKE ? OR "child"."description" LIKE ? OR "child"."url" LIKE ?))sql";
constexpr std::string_view kTagged =
    R"sql("child"."id" IN (SELECT "bookmark_id" FROM "bookmarks_tags" WHERE "tag" IN (?)))sql";

Result<std::string_view> orderColumn(Order order) {
  switch (order) {
    case Order::kName:
      return R"sql("name")sql";
    case Order::kModified:
      return R"sql("modified")sql";
    case Order::kManual:
      return R"sql("order")sql";
    case Order::kUnknown:
      break;
  }
  return Fail(Error::New("unknown listing order"));
}

struct Sort {
  std::string_view keyword;     // ASC, DESC
  std::string_view comparison;  // how a later row compares with the cursor
};

Result<Sort> sortOf(Direction direction) {
  switch (direction) {
    case Direction::kAsc:
      return Sort{"ASC", ">"};
    case Direction::kDesc:
      return Sort{"DESC", "<"};
    case Direction::kUnknown:
      break;
  }
  return Fail(Error::New("unknown listing direction"));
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

// Whether the trigram index can take `query` as one phrase: no wildcards,
// and no NUL, at which the full-text syntax would cut the phrase short.
bool phraseServes(std::string_view query) {
  return trigramServes(query) && query.find_first_of(std::string_view("%_\0", 3)) == std::string_view::npos;
}

// `query` as a full-text phrase: in double quotes, its own doubled.
std::string phraseOf(std::string_view query) {
  std::string phrase = "\"";
  for (const char c : query) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  phrase += '"';
  return phrase;
}

// SELECT IFNULL(<aggregate> of the order keys) among the children of
// `parent_id`, optionally only keys on one side of `key`.
Statement orderKeyStatement(std::string_view aggregate, const NullString& parent_id, std::string_view comparison = {},
                            const std::string& key = {}) {
  Statement where("WHERE");
  if (parent_id.Valid) {
    where.Add(Join::kAnd, R"sql("bookmarks"."parent_id" = ?)sql", {parent_id.String});
  } else {
    where.Add(Join::kAnd, R"sql("bookmarks"."parent_id" IS NULL)sql");
  }
  if (!comparison.empty()) where.Add(Join::kAnd, fmt::format(R"sql("bookmarks"."order" {} ?)sql", comparison), {key});
  Statement stmt;
  stmt.Add(fmt::format(R"sql(SELECT IFNULL({}("bookmarks"."order"), '') AS "order" FROM "bookmarks")sql", aggregate));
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

std::string selectBooks(std::string_view parent_name_column, bool table_order) {
  return fmt::format(
      R"sql(SELECT "child"."id","child"."url","child"."name","child"."description","child"."parent_id",)sql"
      R"sql("child"."is_folder","child"."order","parent"."name" AS "{}",IFNULL((SELECT GROUP_CONCAT("tag") )sql"
      R"sql(FROM "bookmarks_tags" WHERE "bookmark_id" = "child"."id"), '') AS "tags" FROM "bookmarks" AS )sql"
      R"sql("child"{} LEFT JOIN "bookmarks" AS "parent" ON "parent"."id" = "child"."parent_id")sql",
      parent_name_column, table_order ? " NOT INDEXED" : "");
}

// --- Listing ------------------------------------------------------------------

namespace {

// How the text search is written into the WHERE clause: through the
// trigram index, as a test of each row's own columns, or left out.
enum class SearchBy { kIndex, kRow, kNone };

struct Listing {
  std::string_view column;  // the double-quoted sort column
  Sort sort;
};

Result<Listing> listingOf(const GetBooksArgs& args) {
  auto column = orderColumn(args.Order);
  if (!column) return Fail(column.error());
  auto sort = sortOf(args.Direction);
  if (!sort) return Fail(sort.error());
  return Listing{*column, *sort};
}

// The health filter: a check counts only while the bookmark still has the
// URL it checked.
void addHealth(Statement& where, Health health) {
  constexpr std::string_view kChecked =
      R"sql(EXISTS (SELECT 1 FROM "link_checks" WHERE "link_checks"."bookmark_id" = "child"."id" AND )sql"
      R"sql("link_checks"."url" = "child"."url")sql";
  std::string_view outcome;
  switch (health) {
    case Health::kAny:
      return;
    case Health::kUnchecked:
      where.Add(Join::kAnd, fmt::format(R"sql(("child"."is_folder" = 0 AND NOT {})))sql", kChecked));
      return;
    case Health::kOK:
      outcome = "ok";
      break;
    case Health::kRedirected:
      outcome = "redirected";
      break;
    case Health::kGone:
      outcome = "gone";
      break;
    case Health::kError:
      outcome = "error";
      break;
  }
  where.Add(Join::kAnd, fmt::format(R"sql({} AND "link_checks"."outcome" = ?))sql", kChecked), {std::string(outcome)});
}

bool searching(const GetBooksArgs& args) { return args.Query.Dirty && args.Query.Valid; }

Statement whereOf(const GetBooksArgs& args, const Listing& listing, SearchBy search) {
  Statement where("WHERE");
  if (!args.ID.empty()) where.Add(Join::kAnd, R"sql("child"."id" = ?)sql", {args.ID});
  if (args.IncludeBookmarks != args.IncludeFolders) {
    where.Add(Join::kAnd, R"sql("child"."is_folder" = ?)sql", {args.IncludeFolders});
  }
  if (args.ParentID.Dirty) {
    if (args.ParentID.Valid) {
      where.Add(Join::kAnd, R"sql("child"."parent_id" = ?)sql", {args.ParentID.String});
    } else {
      where.Add(Join::kAnd, R"sql("child"."parent_id" IS NULL)sql");
    }
  }
  if (searching(args) && search != SearchBy::kNone) {
    // Not escaped: % and _ in the query act as wildcards.
    const std::string& text = args.Query.String;
    const std::string pattern = "%" + text + "%";
    if (search == SearchBy::kIndex && phraseServes(text)) {
      where.Add(Join::kAnd, std::string(kPhrase), {phraseOf(text)});
      where.Add(Join::kAnd, std::string(kScan), {pattern, pattern, pattern});
    } else if (search == SearchBy::kIndex && trigramServes(text)) {
      where.Add(Join::kAnd, std::string(kSearch), {pattern, pattern, pattern});
    } else {
      where.Add(Join::kAnd, std::string(kScan), {pattern, pattern, pattern});
    }
  }
  if (!args.Tags.empty()) where.Add(Join::kAnd, std::string(kTagged), {args.Tags});
  addHealth(where, args.Health);
  if (args.After.Dirty && args.After.Valid) {
    // Rows after the cursor: further along the sort column, or level with it
    // and a greater id, matching the id tie-break of the ORDER BY below.
    where.Add(Join::kAnd,
              fmt::format(R"sql(("child".{0} {1} (SELECT {0} FROM "bookmarks" WHERE "id" = ?))sql", listing.column,
                          listing.sort.comparison),
              {args.After.String});
    where.Add(Join::kOr,
              fmt::format(R"sql(("child".{0} = (SELECT {0} from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)))sql",
                          listing.column),
              {args.After.String, args.After.String});
  }
  return where;
}

// The ORDER BY of a listing. `apart`: sorted after the rows are found, not
// read along an index in order ("+" hides the column from the planner). A
// search that the trigram index cannot serve tests every row either way:
// read in the table's own order that costs a fraction of reading it along
// an index, which visits the table once per row at random.
std::string orderBy(const Listing& listing, bool apart = false) {
  return fmt::format(R"sql(ORDER BY {}"child".{} {},"child"."id" ASC)sql", apart ? "+" : "", listing.column,
                     listing.sort.keyword);
}

bool limited(const GetBooksArgs& args) { return args.First.Dirty && args.First.Valid; }

// What a search costs each way, in µs, as measured on a 100,000-bookmark
// file: per match found through the trigram index (every match is read,
// given its tags and sorted before the first row is known), per row walked
// along the sort index and tested, and per row tested in the table's order.
constexpr double kIndexMatchCost = 40;
constexpr double kWalkRowCost = 8;
constexpr double kScanRowCost = 1.5;
// How many rows the walk may take per row the page needs, over the average
// spacing of the matches: room for matches that are not spread evenly.
constexpr double kWindowMargin = 3;
// How much wider each window is than the one before, when that one held
// less than a page.
constexpr double kWindowGrowth = 4;
// Rows read to guess how often a text without trigrams is found, in runs
// of consecutive rowids: about a millisecond's work.
constexpr std::int64_t kSampleRows = 2000;
constexpr std::int64_t kSampleRuns = 8;

// The statements of the decision: the search text as one phrase of
// trigrams, whose matches the index counts without reading a row, and the
// highest rowid, an upper estimate of the number of rows.
Statement probeStatement(const std::string& text, std::int64_t cap) {
  Statement stmt;
  stmt.Add(R"sql(SELECT COUNT(*) FROM (SELECT 1 FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ? LIMIT ?))sql",
           {phraseOf(text), cap});
  return stmt;
}

// How many rows of kSampleRuns runs spread evenly over the rowids up to
// `total` match a search that has no trigrams to look up. Rows are stored
// in the order they came, so the table's first rows alone would be the
// first import's, or all the folders.
Statement sampleStatement(const std::string& text, std::int64_t total) {
  const std::string pattern = "%" + text + "%";
  const std::int64_t run = kSampleRows / kSampleRuns;
  Statement runs;
  for (std::int64_t i = 0; i < kSampleRuns; ++i) {
    const std::int64_t first = total * (2 * i + 1) / (2 * kSampleRuns) - run / 2;
    runs.Add(i == 0 ? Join::kSpace : Join::kOr, R"sql("rowid" BETWEEN ? AND ?)sql", {first, first + run - 1});
  }
  Statement stmt;
  stmt.Add(R"sql(SELECT COUNT(*) FROM "bookmarks" WHERE (?))sql", {runs});
  stmt.Add(Join::kAnd, R"sql(("name" LIKE ? OR "description" LIKE ? OR "url" LIKE ?))sql", {pattern, pattern, pattern});
  return stmt;
}

Statement rowEstimateStatement() {
  Statement stmt;
  stmt.Add(R"sql(SELECT IFNULL(MAX("rowid"), 0) FROM "bookmarks")sql");
  return stmt;
}

}  // namespace

Result<Statement> getBooksStatement(const GetBooksArgs& args) {
  auto listing = listingOf(args);
  if (!listing) return Fail(listing.error());
  // Rows that the trigram index cannot find are each tested; with nothing
  // else to narrow them down, all of them, in the table's own order (the
  // planner may otherwise walk an index and visit the table at random).
  const bool tested = searching(args) && !trigramServes(args.Query.String);
  const bool every_row = tested && args.ID.empty() && !args.ParentID.Dirty && args.Tags.empty();
  Statement stmt;
  stmt.Add(selectBooks("parent_name", every_row));
  stmt.Add(Join::kSpace, "?", {whereOf(args, *listing, SearchBy::kIndex)});
  stmt.Add(Join::kSpace, orderBy(*listing, tested));
  if (limited(args)) stmt.Add(Join::kSpace, "LIMIT ?", {args.First.Int64});
  return stmt;
}

Result<Statement> searchWindowStatement(const GetBooksArgs& args, std::int64_t window) {
  auto listing = listingOf(args);
  if (!listing) return Fail(listing.error());
  // The window: the first `window` rows in the listing's order that pass
  // every filter but the search.
  Statement rows;
  rows.Add(R"sql(SELECT "child"."rowid" FROM "bookmarks" AS "child")sql");
  rows.Add(Join::kSpace, "?", {whereOf(args, *listing, SearchBy::kNone)});
  rows.Add(Join::kSpace, orderBy(*listing));
  rows.Add(Join::kSpace, "LIMIT ?", {window});
  Statement where = whereOf(args, *listing, SearchBy::kRow);
  where.Add(Join::kAnd, R"sql("child"."rowid" IN (?))sql", {rows});
  Statement stmt;
  stmt.Add(selectBooks("parent_name"));
  stmt.Add(Join::kSpace, "?", {where});
  stmt.Add(Join::kSpace, orderBy(*listing));
  if (limited(args)) stmt.Add(Join::kSpace, "LIMIT ?", {args.First.Int64});
  return stmt;
}

std::vector<std::int64_t> SearchWindows(Transaction& tx, const GetBooksArgs& args) {
  if (!searching(args) || !limited(args) || args.First.Int64 < 1) return {};
  const std::string& text = args.Query.String;
  const bool phrase = phraseServes(text);
  // Wildcards between trigrams: the index narrows the rows down well enough.
  if (!phrase && trigramServes(text)) return {};
  // A failed estimate only means that the window is not tried; the listing
  // itself reports any trouble with the file.
  auto rows = count(tx, rowEstimateStatement());
  if (!rows || args.First.Int64 >= *rows) return {};
  // With m matches spread evenly, a page of `first` lies within first·rows/m
  // rows of the sort order; the window walks kWindowMargin times that.
  const auto page = static_cast<double>(args.First.Int64);
  const auto total = static_cast<double>(*rows);
  const double window_rows = kWindowMargin * page * total;  // over m
  double matches = 0;
  double break_even = 0;
  double fallback = 0;  // what the listing without a window costs, in rows walked
  if (phrase) {
    // The index reads every match: the window wins once m·m exceeds this.
    break_even = std::sqrt(window_rows * kWalkRowCost / kIndexMatchCost);
    // Counting stops a little beyond: more matches would hardly shrink the
    // window, and every match counted costs time.
    auto found = count(tx, probeStatement(text, static_cast<std::int64_t>(std::ceil(4 * break_even))));
    if (!found) return {};
    matches = static_cast<double>(*found);
    fallback = matches * kIndexMatchCost / kWalkRowCost;
  } else {
    // Otherwise every row is tested in the table's order.
    break_even = window_rows * kWalkRowCost / (total * kScanRowCost);
    auto found = count(tx, sampleStatement(text, *rows));
    if (!found) return {};
    matches = static_cast<double>(*found) * total / std::min(total, static_cast<double>(kSampleRows));
    fallback = total * kScanRowCost / kWalkRowCost;
  }
  if (matches <= 0 || matches < break_even) return {};
  // Matches that bunch up leave the first window short of a page: wider ones
  // follow, as long as walking them costs less than the listing without.
  std::vector<std::int64_t> windows;
  for (double window = std::ceil(window_rows / matches); window <= fallback; window *= kWindowGrowth) {
    windows.push_back(static_cast<std::int64_t>(window));
  }
  return windows;
}

Result<std::vector<BookDTO>> GetBooks(Transaction& tx, const GetBooksArgs& args) {
  // A text found in many rows: the first page is looked for in a window at
  // the start of the sort order instead of sorting every match. When the
  // window holds a whole page, no row outside it can come before that page;
  // when it does not, the matches bunch up further on: a wider window is
  // tried, and at last the index is asked after all.
  for (const std::int64_t window : SearchWindows(tx, args)) {
    auto stmt = searchWindowStatement(args, window);
    if (!stmt) return Fail("error building query while querying: %w", stmt.error());
    auto rows = query<BookDTO>(tx, *stmt);
    if (!rows) return Fail(rows.error());
    if (std::cmp_equal(rows->size(), args.First.Int64)) return rows;
  }
  auto stmt = getBooksStatement(args);
  if (!stmt) return Fail("error building query while querying: %w", stmt.error());
  return query<BookDTO>(tx, *stmt);
}

// --- Writes -------------------------------------------------------------------

Statement addBookStatement(const std::string& id, const std::string& url, const std::string& name,
                           const std::string& order, const NullString& description, const NullString& parent_id) {
  Statement stmt;
  stmt.Add(R"sql(INSERT INTO "bookmarks"("id", "url", "is_folder", "name", "description", "parent_id", "order") )sql"
           R"sql(VALUES(?, ?, ?, ?, ?, ?, ?))sql",
           {id, url, false, name, description, parent_id, order});
  return stmt;
}

Statement addFolderStatement(const std::string& id, const std::string& name, const NullString& parent_id,
                             const std::string& order) {
  Statement stmt;
  stmt.Add(R"sql(INSERT INTO "bookmarks"("id", "is_folder", "name", "parent_id", "order") VALUES(?, ?, ?, ?, ?))sql",
           {id, true, name, parent_id, order});
  return stmt;
}

Statement updateBookStatement(const std::string& id, const UpdateBookArgs& args) {
  Statement set("SET");
  if (args.Name.Dirty) set.Add(Join::kComma, R"sql("name" = ?)sql", {args.Name});
  if (args.URL.Dirty) set.Add(Join::kComma, R"sql("url" = ?)sql", {args.URL});
  if (args.Description.Dirty) set.Add(Join::kComma, R"sql("description" = ?)sql", {args.Description});
  if (args.ParentID.Dirty) set.Add(Join::kComma, R"sql("parent_id" = ?)sql", {args.ParentID});
  if (!args.Order.empty()) set.Add(Join::kComma, R"sql("order" = ?)sql", {args.Order});
  Statement stmt;
  stmt.Add(R"sql(UPDATE "bookmarks")sql");
  stmt.Add(Join::kSpace, "?", {set});
  stmt.Add(Join::kSpace, R"sql(WHERE "id" = ? AND "is_folder" = ?)sql", {id, false});
  return stmt;
}

Statement updateFolderStatement(const std::string& id, const NullString& name, const NullString& parent_id,
                                const std::string& order) {
  Statement set("SET");
  if (name.Dirty) set.Add(Join::kComma, R"sql("name" = ?)sql", {name});
  if (parent_id.Dirty) set.Add(Join::kComma, R"sql("parent_id" = ?)sql", {parent_id});
  if (!order.empty()) set.Add(Join::kComma, R"sql("order" = ?)sql", {order});
  Statement stmt;
  stmt.Add(R"sql(UPDATE "bookmarks")sql");
  stmt.Add(Join::kSpace, "?", {set});
  stmt.Add(Join::kSpace, R"sql(WHERE "id" = ? AND "is_folder" = ?)sql", {id, true});
  return stmt;
}

Statement removeStatement(const std::string& id, bool is_folder) {
  Statement stmt;
  stmt.Add(R"sql(DELETE FROM "bookmarks" WHERE id = ? AND is_folder = ?)sql", {id, is_folder});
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
      R"sql(SELECT COUNT(1) AS "num" FROM "bookmarks" WHERE "bookmarks"."id" = ? AND "bookmarks"."is_folder" = ?)sql",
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
