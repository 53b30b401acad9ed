// A search for a text found in many rows looks for its page in a window at
// the start of the sort order; one found in few rows asks the trigram index.
// Both must give the very same pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "db/execute.hpp"
#include "db/statements.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using null::From;
using testing::IDs;
using testing::TestDB;

// 2,000 bookmarks and 40 folders. "common" is in every third URL, spread
// over every order; "clustered" is in 400 names that all sort last by name
// and come first by order key; "rare" is in three descriptions. Names,
// creation times and order keys repeat, so ties are broken by id.
void fillCollection(const TestDB& db) {
  db.Exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
    INSERT INTO bookmarks(id, parent_id, is_folder, name, url, "order")
      SELECT printf('f%02d', i), NULL, 1, 'Folder common ' || (i % 7), NULL, printf('%04d', i) FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
    INSERT INTO bookmarks(id, parent_id, is_folder, name, url, description, modified, "order")
      SELECT printf('b%04d', (i * 7919) % 2003), printf('f%02d', i % 40 + 1), 0,
             CASE WHEN i % 5 = 0 THEN 'zz clustered ' || (i % 11) ELSE 'page ' || (i % 97) END,
             'https://site' || (i % 13) || '.example/' || CASE WHEN i % 3 = 0 THEN 'common/' ELSE '' END || i,
             CASE WHEN i IN (17, 1001, 1999) THEN 'a rare find' END,
             datetime('2024-01-01', '+' || (i % 50) || ' minutes'),
             CASE WHEN i % 5 = 0 THEN printf('0%03d', i % 10) ELSE printf('%04d', i % 500 + 1000) END
        FROM n;
  )sql");
}

class SearchWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TestDB();
    fillCollection(*db_);
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  // The page as searches were written before the phrase and the window:
  // one LIKE per column on the full-text table, every match sorted.
  std::vector<BookDTO> byIndex(const GetBooksArgs& args) {
    const std::string column = args.Order == Order::kManual ? "\"order\""
                               : args.Order == Order::kName ? "\"name\""
                                                            : "\"modified\"";
    const std::string pattern = "%" + args.Query.String + "%";
    std::string sql =
        selectBooks("parent_name") +
        R"sql( WHERE "child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "name" LIKE ? UNION SELECT "id" FROM "bookmarks_fts" WHERE "description" LIKE ? UNION SELECT "id" FROM "bookmarks_fts" WHERE "url" LIKE ?))sql";
    std::vector<Param> params = {pattern, pattern, pattern};
    if (args.ParentID.Dirty) {
      sql +=
          args.ParentID.Valid ? R"sql( AND "child"."parent_id" = ?)sql" : R"sql( AND "child"."parent_id" IS NULL)sql";
      if (args.ParentID.Valid) params.emplace_back(args.ParentID.String);
    }
    if (args.IncludeBookmarks != args.IncludeFolders) {
      sql += R"sql( AND "child"."is_folder" = ?)sql";
      params.emplace_back(args.IncludeFolders);
    }
    const bool asc = args.Direction == Direction::kAsc;
    if (args.After.Dirty && args.After.Valid) {
      sql += " AND (\"child\"." + column + (asc ? " > " : " < ") + "(SELECT " + column +
             " FROM bookmarks WHERE id = ?) OR (\"child\"." + column + " = (SELECT " + column +
             " FROM bookmarks WHERE id = ?) AND \"child\".\"id\" > ?))";
      params.insert(params.end(), 3, Param(args.After.String));
    }
    sql += " ORDER BY \"child\"." + column + (asc ? " ASC" : " DESC") + ", \"child\".\"id\" ASC";
    if (args.First.Dirty && args.First.Valid) {
      sql += " LIMIT ?";
      params.emplace_back(args.First.Int64);
    }
    Statement stmt;
    stmt.Add(sql, std::vector<Arg>(params.begin(), params.end()));
    auto rows = query<BookDTO>(conn_, stmt);
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows.value_or(std::vector<BookDTO>{});
  }

  std::vector<BookDTO> list(const GetBooksArgs& args) {
    auto rows = GetBooks(conn_, args);
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows.value_or(std::vector<BookDTO>{});
  }

  static TestDB* db_;
  Connection conn_ = db_->Connect();
};

TestDB* SearchWindowTest::db_ = nullptr;

GetBooksArgs search(const std::string& text, Order order, Direction direction, std::int64_t first) {
  GetBooksArgs args;
  args.Query = From(text);
  args.Order = order;
  args.Direction = direction;
  args.First = From(first);
  return args;
}

TEST_F(SearchWindowTest, WindowOnlyForTextsFoundOften) {
  struct Case {
    std::string text;
    std::int64_t first;
    bool window;
  };
  const std::vector<Case> cases = {
      {"common", 1, true}, {"common", 25, true},   {"clustered", 25, true}, {"COMMON", 25, true},    {"rare", 1, false},
      {"rare", 25, false}, {"nowhere", 25, false}, {"com%on", 25, false},   {"common", 3000, false}, {"co", 25, true},
      {"zz", 4, true},     {"zq", 25, false},      {"ra", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " first " + std::to_string(c.first));
    EXPECT_EQ(!SearchWindows(conn_, search(c.text, Order::kName, Direction::kAsc, c.first)).empty(), c.window);
  }
  GetBooksArgs unlimited = search("common", Order::kName, Direction::kAsc, 25);
  unlimited.First = null::NullInt64{};
  EXPECT_TRUE(SearchWindows(conn_, unlimited).empty());
}

// Every page of every search, in every order and direction, is the page the
// index gives, row for row; the pages put together are the whole listing.
TEST_F(SearchWindowTest, PagesAreThoseOfTheIndex) {
  for (const std::string text : {"common", "clustered", "rare", "pa", "zz", "e_"}) {
    for (const auto& [order_name, order] : std::vector<std::pair<std::string, Order>>{
             {"name", Order::kName}, {"modified", Order::kModified}, {"manual", Order::kManual}}) {
      for (const auto& [direction_name, direction] :
           std::vector<std::pair<std::string, Direction>>{{"asc", Direction::kAsc}, {"desc", Direction::kDesc}}) {
        GetBooksArgs whole = search(text, order, direction, 0);
        whole.First = null::NullInt64{};
        const std::vector<BookDTO> all = byIndex(whole);
        ASSERT_FALSE(all.empty()) << text;
        for (const std::int64_t size : {4, 25}) {
          SCOPED_TRACE(text + " " + order_name + " " + direction_name + " pages of " + std::to_string(size));
          GetBooksArgs args = search(text, order, direction, size);
          std::vector<BookDTO> walked;
          // Ten pages reach past the first windows, and into the cluster
          // that the first window by name misses.
          for (int page = 0; page < 10; ++page) {
            const std::vector<BookDTO> rows = list(args);
            ASSERT_EQ(rows, byIndex(args)) << "page " << page;
            walked.insert(walked.end(), rows.begin(), rows.end());
            if (std::cmp_less(rows.size(), size)) break;
            args.After = From(rows.back().ID);
          }
          ASSERT_LE(walked.size(), all.size());
          EXPECT_TRUE(std::equal(walked.begin(), walked.end(), all.begin()));
        }
      }
    }
  }
}

TEST_F(SearchWindowTest, WindowMissingAPageFallsBackToTheIndex) {
  // Sorted by name the clustered rows come last: a window at the start
  // holds none of them, and the index finds the page.
  const GetBooksArgs args = search("clustered", Order::kName, Direction::kAsc, 25);
  const std::vector<std::int64_t> windows = SearchWindows(conn_, args);
  ASSERT_FALSE(windows.empty());
  for (const std::int64_t window : windows) {
    auto stmt = searchWindowStatement(args, window);
    ASSERT_TRUE(stmt) << stmt.error().Message();
    auto in_window = query<BookDTO>(conn_, *stmt);
    ASSERT_TRUE(in_window) << in_window.error().Message();
    EXPECT_LT(in_window->size(), 25u) << "window of " << window;
  }
  const std::vector<BookDTO> page = list(args);
  EXPECT_EQ(page.size(), 25u);
  EXPECT_EQ(page, byIndex(args));
}

TEST_F(SearchWindowTest, FiltersApplyInsideAndOutsideTheWindow) {
  struct Case {
    std::string name;
    std::function<void(GetBooksArgs&)> set;
  };
  const std::vector<Case> cases = {
      {"one folder", [](GetBooksArgs& a) { a.ParentID = From("f07"); }},
      {"top level", [](GetBooksArgs& a) { a.ParentID = NullString{"", false, true}; }},
      {"folders only", [](GetBooksArgs& a) { a.IncludeFolders = true; }},
      {"bookmarks only", [](GetBooksArgs& a) { a.IncludeBookmarks = true; }},
      {"an unknown cursor", [](GetBooksArgs& a) { a.After = From("missing"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetBooksArgs args = search("common", Order::kManual, Direction::kAsc, 5);
    c.set(args);
    EXPECT_EQ(list(args), byIndex(args));
  }
}

}  // namespace
}  // namespace sorvane::db
