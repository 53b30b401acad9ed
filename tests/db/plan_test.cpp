// The plans SQLite chooses for the listing: the statements are written so
// that the indexes serve them, and these tests keep it so.

#include <gtest/gtest.h>

#include "db/search.hpp"
#include "db/statements.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using null::From;
using testing::Cells;
using testing::QueryCells;
using testing::TestDB;
using testing::TextRow;

// 20 folders of 10 bookmarks each and 5 bookmarks at the top level.
void fill(const TestDB& db) {
  db.Exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
    INSERT INTO bookmarks(id, parent_id, is_folder, name, url, "order")
      SELECT 'f' || i, NULL, 1, 'Folder ' || i, NULL, printf('%03d', i) FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205)
    INSERT INTO bookmarks(id, parent_id, is_folder, name, url, "order")
      SELECT 'b' || i, CASE WHEN i <= 200 THEN 'f' || (i % 20 + 1) END, 0, 'Bookmark ' || i,
             'https://example.com/' || i, printf('%03d', i) FROM n;
  )sql");
}

std::string plan(Connection& conn, const GetBooksArgs& args) {
  auto built = getBooksStatement(args).value().Build().value();
  auto rows = QueryCells(conn, "EXPLAIN QUERY PLAN " + built.sql, built.params);
  EXPECT_TRUE(rows) << rows.error().Message();
  std::string detail;
  for (const Cells& row : rows.value_or(std::vector<Cells>{})) detail += row.at(3).value_or("") + "\n";
  return detail;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

GetBooksArgs page() {
  GetBooksArgs args;
  args.Order = Order::kManual;
  args.Direction = Direction::kAsc;
  args.First = From(std::int64_t{20});
  return args;
}

constexpr std::string_view kParentIndex = "SEARCH child USING INDEX ix_bookmarks_parent_id_order (parent_id=?)";

TEST(PlanTest, FolderListingUsesTheParentIndex) {
  TestDB db;
  fill(db);
  Connection conn = db.Connect();
  GetBooksArgs args = page();
  args.ParentID = From("f3");
  // The folder's children come in manual order from the index: nothing is
  // sorted, and a page stops after its length.
  const std::string folder = plan(conn, args);
  EXPECT_NE(folder.find(kParentIndex), std::string::npos) << folder;
  EXPECT_EQ(folder.find("TEMP B-TREE"), std::string::npos) << folder;

  // Without a filter the index of order key and id is walked in the order
  // of the listing and nothing is sorted, so a page costs its length, not
  // the collection's size, however many keys are equal.
  const std::string whole = plan(conn, page());
  EXPECT_NE(whole.find("SCAN child USING INDEX ix_bookmarks_order_id"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("TEMP B-TREE"), std::string::npos) << whole;
}

TEST(PlanTest, SearchUsesTheTrigramIndex) {
  TestDB db;
  Connection conn = db.Connect();
  GetBooksArgs args = page();
  args.Query = From("kes");
  args.First = From(std::int64_t{5});
  // The text is one phrase looked up in every column at once (M: a MATCH
  // constraint); the rows found are tested, nothing scans.
  const std::string phrase = plan(conn, args);
  EXPECT_EQ(occurrences(phrase, "SCAN bookmarks_fts VIRTUAL TABLE INDEX 0:M"), 1u) << phrase;
  EXPECT_EQ(occurrences(phrase, "INDEX 0:\n"), 0u) << phrase;
  // With a wildcard, one LIKE per select, each answered by the trigram
  // index (L: a LIKE constraint on column 1 name, 3 description, 2 url).
  args.Query = From("kes%");
  const std::string likes = plan(conn, args);
  EXPECT_EQ(occurrences(likes, "SCAN bookmarks_fts VIRTUAL TABLE INDEX 0:L"), 3u) << likes;
  EXPECT_EQ(occurrences(likes, "INDEX 0:\n"), 0u) << likes;
}

TEST(PlanTest, SearchWindowWalksTheSortIndexAndNotTheTrigramIndex) {
  TestDB db;
  fill(db);
  Connection conn = db.Connect();
  // The window is the start of the sort order, read along the index that
  // gives the order, so it costs its length whatever the collection's size.
  for (const auto& [order, index] :
       std::vector<std::pair<Order, std::string>>{{Order::kManual, "ix_bookmarks_order_id"},
                                                  {Order::kName, "ix_bookmarks_name"},
                                                  {Order::kModified, "ix_bookmarks_modified"}}) {
    SCOPED_TRACE(index);
    GetBooksArgs args = page();
    args.Order = order;
    args.Query = From("kes");
    auto built = searchWindowStatement(args, 100).value().Build().value();
    auto rows = QueryCells(conn, "EXPLAIN QUERY PLAN " + built.sql, built.params);
    ASSERT_TRUE(rows) << rows.error().Message();
    std::string detail;
    for (const Cells& row : *rows) detail += row.at(3).value_or("") + "\n";
    EXPECT_EQ(detail.find("bookmarks_fts"), std::string::npos) << detail;
    EXPECT_NE(detail.find("SCAN child USING"), std::string::npos) << detail;
    EXPECT_NE(detail.find(index), std::string::npos) << detail;
  }
}

TEST(PlanTest, SearchTooShortForTrigramsTestsTheRowsInstead) {
  TestDB db;
  fill(db);
  Connection conn = db.Connect();
  for (const std::string text : {"ke", "日本", "€", "a%b_c"}) {
    SCOPED_TRACE(text);
    GetBooksArgs args = page();
    args.ParentID = From("f3");
    args.Query = From(text);
    const std::string detail = plan(conn, args);
    EXPECT_EQ(detail.find("bookmarks_fts"), std::string::npos) << detail;
    EXPECT_NE(detail.find(kParentIndex), std::string::npos) << detail;
    // With nothing else to narrow the rows down every one is tested, in the
    // table's order, not by walking an index and visiting the table.
    args.ParentID = NullString{};
    const std::string every_row = plan(conn, args);
    EXPECT_NE(every_row.find("SCAN child\n"), std::string::npos) << every_row;
  }
}

TEST(PlanTest, AnAddressIsLookedUpInTheIndexOfAddresses) {
  TestDB db;
  fill(db);
  Connection conn = db.Connect();
  for (const std::vector<std::string>& urls : std::vector<std::vector<std::string>>{
           {"https://example.com/"}, {"https://example.com/", "https://example.com"}}) {
    SCOPED_TRACE(urls.size());
    auto built = getBooksByURLStatement(urls).Build().value();
    auto rows = QueryCells(conn, "EXPLAIN QUERY PLAN " + built.sql, built.params);
    ASSERT_TRUE(rows) << rows.error().Message();
    std::string detail;
    for (const Cells& row : *rows) detail += row.at(3).value_or("") + "\n";
    EXPECT_EQ(occurrences(detail, "USING INDEX ix_bookmarks_url_nocase (url=?)"), urls.size()) << detail;
    EXPECT_EQ(detail.find("SCAN child"), std::string::npos) << detail;
  }
}

TEST(PlanTest, KeysAmongAFoldersChildrenAreOneSeek) {
  TestDB db;
  fill(db);
  Connection conn = db.Connect();
  // Every add and move asks for the last key, and a move beside another
  // item for its neighbour's; each reads a few entries of one index.
  const std::vector<Statement> statements = {maxOrderStatement(From("f3")), maxOrderStatement(NullString{}),
                                             nextOrderStatement(From("f3"), "005"),
                                             prevOrderStatement(NullString{}, "003")};
  for (const Statement& stmt : statements) {
    auto built = stmt.Build().value();
    SCOPED_TRACE(built.sql);
    auto rows = QueryCells(conn, "EXPLAIN QUERY PLAN " + built.sql, built.params);
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_TRUE(rows->at(0).at(3).value_or("").starts_with(
        "SEARCH bookmarks USING COVERING INDEX ix_bookmarks_parent_id_order (parent_id=?"))
        << rows->at(0).at(3).value_or("");
  }
}

TEST(PlanTest, TopLevelListingNeedsNoStatisticsAndWritersKeepThem) {
  TestDB db;
  fill(db);
  GetBooksArgs top = page();
  top.IncludeBookmarks = true;
  top.ParentID = NullString{"", false, true};
  const auto topLevel = [&] {
    Connection conn = db.Connect();
    return plan(conn, top);
  };
  const std::string stats = "SELECT COUNT(*) FROM sqlite_stat1";

  // The connection that filled the file left statistics behind.
  EXPECT_NE(db.Rows(stats), std::vector<TextRow>{{"0"}});
  EXPECT_NE(topLevel().find(kParentIndex), std::string::npos) << topLevel();

  // Without them the index that also gives the order still wins over the
  // folder flag's, which would read every bookmark.
  db.Exec("DELETE FROM sqlite_stat1");
  EXPECT_NE(topLevel().find(kParentIndex), std::string::npos) << topLevel();
  // Reading alone does not bring them back.
  ASSERT_TRUE(QueryWithDB<std::vector<BookDTO>>(db.Option(), config::Config{},
                                                [&](Transaction& tx) { return GetBooks(tx, top); }));
  EXPECT_EQ(db.Rows(stats), std::vector<TextRow>{{"0"}});

  // Adding one bookmark does.
  auto added = QueryWithTransaction<std::string>(db.Option(), config::Config{}, [&](Transaction& tx) {
    return AddBook(tx, "https://example.com/new", "new", "999", NullString{}, NullString{});
  });
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_NE(db.Rows(stats), std::vector<TextRow>{{"0"}});
}

std::string rankedPlan(Connection& conn, const SearchArgs& args, Use use) {
  auto built = searchCandidatesStatement(args, use).value().Build().value();
  auto rows = QueryCells(conn, "EXPLAIN QUERY PLAN " + built.sql, built.params);
  EXPECT_TRUE(rows) << rows.error().Message();
  std::string detail;
  for (const Cells& row : rows.value_or(std::vector<Cells>{})) detail += row.at(3).value_or("") + "\n";
  return detail;
}

// The ranked search reads its rows through one full-text query; the sets of
// keys (a tag that a term names, a tag term, a folder) only filter them. Were
// the planner to look each key of a set up in the query instead, the query
// would be run again for every key: seconds at 100,000 rows. The count reads
// keys alone, never a row of the full-text table.
TEST(PlanTest, RankedSearchRunsTheIndexQueryOnceAndCountsOnKeys) {
  TestDB db;
  Connection conn = db.Connect();
  SearchArgs args;
  args.Terms.push_back({{"python"}, "python", {"python3"}});
  args.Terms.push_back({{"docs"}, "docs", {}});
  args.RequiredTags.push_back({"reading"});
  args.Folder = From("f1");
  for (const SearchPart part : {SearchPart::kAll, SearchPart::kInName}) {
    SCOPED_TRACE(part == SearchPart::kAll ? "all" : "in name");
    args.Part = part;
    const std::string rows = rankedPlan(conn, args, Use::kRows);
    EXPECT_EQ(rows.find("SCAN bookmarks_fts VIRTUAL TABLE INDEX 0:M"), 0u) << rows;
    EXPECT_EQ(occurrences(rows, "INDEX 0:="), 0u) << rows;
    for (const Use use : {Use::kCount, Use::kKeys}) {
      const std::string keys = rankedPlan(conn, args, use);
      EXPECT_EQ(occurrences(keys, "SCAN bookmarks_fts VIRTUAL TABLE INDEX 0:M"), occurrences(keys, "bookmarks_fts"))
          << keys;
      EXPECT_EQ(occurrences(keys, "INDEX 0:="), 0u) << keys;
    }
  }
}

}  // namespace
}  // namespace sorvane::db
