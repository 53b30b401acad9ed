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

}  // namespace
}  // namespace sorvane::db
