// What one write costs on disk: a small write commits the pages it changes
// and no more, whatever the size of the full-text index, and the upkeep that
// follows it keeps the index searchable.

#include <gtest/gtest.h>

#include <algorithm>

#include "db/connection.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using testing::TestDB;

// Frames in the WAL: each connection below starts on an empty one, so after
// its commit these are the pages that commit wrote.
int walFrames(Connection& conn) {
  auto rows = testing::QueryCells(conn, "PRAGMA wal_checkpoint(PASSIVE)");
  EXPECT_TRUE(rows) << rows.error().Message();
  return rows ? std::stoi(rows->front().at(1).value_or("0")) : 0;
}

// Text of about 3 KiB that varies from one bookmark to the next, so that
// each one adds thousands of distinct trigrams to the index.
std::string description(int i) {
  std::string text;
  for (unsigned n = static_cast<unsigned>(i) * 7919u + 1u; text.size() < 3000; n = n * 1103515245u + 12345u) {
    text += static_cast<char>('a' + (n >> 16) % 26);
    if ((n >> 8) % 6 == 0) text += ' ';
  }
  return text;
}

// Each add runs on a connection of its own, as each command does.
TEST(WriteCostTest, EachAddCommitsOnlyItsOwnPagesAndSearchesFindThemAll) {
  TestDB db;
  constexpr int kAdds = 120;
  std::vector<int> frames;
  for (int i = 0; i < kAdds; ++i) {
    Connection conn = db.Connect();
    auto tx = OpenTransaction::Begin(conn, Access::kWrite);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec(R"(INSERT INTO "bookmarks" ("id", "url", "is_folder", "name", "description", "order")
                            VALUES (?, ?, 0, ?, ?, ?))",
                         {"b" + std::to_string(i), "https://example.com/" + std::to_string(i),
                          "kestrel " + std::to_string(i), description(i), std::to_string(1000 + i)}));
    ASSERT_TRUE(tx->Commit());
    frames.push_back(walFrames(conn));
  }
  // With the index merging inside writes, every few commits one of them
  // rewrote several hundred pages of it; each costs about the same now.
  std::vector<int> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];
  EXPECT_LE(sorted.back(), median + median / 2) << "median " << median << " frames, largest " << sorted.back();

  // The merges after the writes leave an index that finds every row.
  EXPECT_EQ(db.Rows(R"(SELECT COUNT(*) FROM "bookmarks_fts" WHERE "name" LIKE '%kestrel%')"),
            (std::vector<testing::TextRow>{{std::to_string(kAdds)}}));
  db.Exec(R"(INSERT INTO "bookmarks_fts" ("bookmarks_fts") VALUES ('integrity-check'))");
}

// Rows changed by one merge step of the full-text index: fewer than 2 when
// nothing was left to merge.
std::int64_t mergeStep(Connection& conn) {
  const auto total = [&] {
    return std::stoll(testing::QueryCells(conn, "SELECT total_changes()").value()[0][0].value());
  };
  const std::int64_t before = total();
  EXPECT_TRUE(conn.Exec(R"(INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('merge', -64))", {}));
  return total() - before;
}

// A bulk load sends its rows many to a statement, each statement leaving a
// segment of the index behind; the writes after it would merge them a
// slice at a time. After MergeFullText nothing is left to merge, and every
// row is still found.
TEST(WriteCostTest, AfterABulkLoadTheMergeLeavesNothingForLaterWrites) {
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged" : "as loaded");
    TestDB db;
    {
      Connection conn = db.Connect();
      auto tx = OpenTransaction::Begin(conn, Access::kWrite);
      ASSERT_TRUE(tx);
      // Fewer statements than a level holds before the upkeep merges it.
      for (int batch = 0; batch < 6; ++batch) {
        std::string sql =
            R"(INSERT INTO "bookmarks" ("id", "url", "is_folder", "name", "description", "order") VALUES )";
        std::vector<Param> params;
        for (int i = batch * 20; i < batch * 20 + 20; ++i) {
          sql += i % 20 == 0 ? "(?, ?, 0, ?, ?, ?)" : ", (?, ?, 0, ?, ?, ?)";
          params.insert(params.end(),
                        {"b" + std::to_string(i), "https://example.com/" + std::to_string(i),
                         "kestrel " + std::to_string(i), description(i).substr(0, 400), std::to_string(1000 + i)});
        }
        ASSERT_TRUE(tx->Exec(sql, params));
      }
      ASSERT_TRUE(tx->Commit());
    }
    if (merged) {
      auto done = MergeFullText(db.Option(), config::Config{});
      ASSERT_TRUE(done) << done.error().Message();
    }
    Connection conn = db.Connect();
    if (merged) {
      EXPECT_LT(mergeStep(conn), 2);
    } else {
      EXPECT_GE(mergeStep(conn), 2) << "the load left nothing to merge: the case shows nothing";
    }
    EXPECT_EQ(db.Rows(R"(SELECT COUNT(*) FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH 'kestrel')"),
              (std::vector<testing::TextRow>{{"120"}}));
    db.Exec(R"(INSERT INTO "bookmarks_fts" ("bookmarks_fts") VALUES ('integrity-check'))");
  }
}

}  // namespace
}  // namespace sorvane::db
