// The full-text keys: files made by the first schema are brought up to date
// on open with their searches unchanged, and from then on the triggers reach
// a bookmark's full-text row through its key, whatever VACUUM renumbers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "db/execute.hpp"
#include "db/migrate.hpp"
#include "support/tmux.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using null::From;
using testing::Cells;
using testing::IDs;
using testing::LikeIDs;
using testing::QueryCells;
using testing::TempDir;
using testing::TestDB;
using testing::TextRow;

// Searches of every kind: trigram ones, short ones, wildcards, a miss.
const std::vector<std::string> kQueries = {"kestrel", "KES", "nest", "ke",  "k",   "日本",   "本",
                                           "€",       "é",   "50%",  "o_l", "zzz", "falcon", "https"};

// A file of the first schema alone, as every file was before the keys.
Connection firstSchema(const std::string& path) {
  Connection conn = Connection::Setup(path).value();
  EXPECT_TRUE(configureDB(conn));
  auto migrated = migrateDBWith(conn, builtinMigrations().first(1));
  EXPECT_TRUE(migrated) << migrated.error().Message();
  return conn;
}

// Folders and bookmarks whose names, URLs and descriptions the queries above
// find in different ways; the n-th of each kind.
void fill(Transaction& tx, int n) {
  const std::vector<std::string> words = {"Kestrel", "nest", "日本語", "price 5€", "école", "50% off", "owl", "falcon"};
  for (int i = 0; i < n; ++i) {
    const std::string word = words[static_cast<size_t>(i) % words.size()];
    const NullString parent = i % 3 == 0 ? NullString{} : From("f" + std::to_string(i % 4));
    if (i < 4) {
      EXPECT_TRUE(tx.Exec("INSERT INTO bookmarks (id, is_folder, name, \"order\") VALUES (?, 1, ?, ?)",
                          {"f" + std::to_string(i), "Folder " + word, std::to_string(i)}));
      continue;
    }
    EXPECT_TRUE(tx.Exec(
        "INSERT INTO bookmarks (id, parent_id, is_folder, name, url, description, \"order\") VALUES (?, ?, 0, ?, ?, ?, "
        "?)",
        {"b" + std::to_string(i), parent.Valid ? Param(parent.String) : Param(nullptr), word + " " + std::to_string(i),
         "https://example.com/" + std::to_string(i) + (i % 5 == 0 ? "/kestrel" : ""),
         i % 2 == 0 ? Param(words[static_cast<size_t>(i + 3) % words.size()]) : Param(nullptr), std::to_string(i)}));
  }
}

// What every search finds, in listing order.
std::vector<std::vector<std::string>> searches(Transaction& tx) {
  std::vector<std::vector<std::string>> found;
  for (const std::string& text : kQueries) {
    GetBooksArgs args;
    args.Query = From(text);
    args.Order = Order::kManual;
    args.Direction = Direction::kAsc;
    found.push_back(IDs(GetBooks(tx, args).value()));
  }
  return found;
}

std::string single(Transaction& tx, const std::string& sql) {
  return QueryCells(tx, sql).value().at(0).at(0).value_or("NULL");
}

// Every bookmark has one key and one full-text row under it that holds its
// current text, there are no other rows, the full-text index agrees with
// its rows, and every search finds what LIKE on the bookmarks finds.
void expectInStep(Transaction& tx) {
  const std::string total = single(tx, "SELECT COUNT(*) FROM bookmarks");
  EXPECT_EQ(
      single(tx,
             "SELECT COUNT(*) FROM bookmarks AS b JOIN bookmarks_keys AS k ON k.id = b.id JOIN bookmarks_fts AS f "
             "ON f.rowid = k.key WHERE f.id IS b.id AND f.name IS b.name AND f.url IS b.url AND f.description IS "
             "b.description"),
      total);
  EXPECT_EQ(single(tx, "SELECT COUNT(*) FROM bookmarks_keys"), total);
  EXPECT_EQ(single(tx, "SELECT COUNT(*) FROM bookmarks_fts"), total);
  EXPECT_EQ(single(tx,
                   "SELECT COUNT(*) FROM bookmarks AS b JOIN bookmarks_keys AS k ON k.id = b.id JOIN search_names AS s "
                   "ON s.key = k.key WHERE s.id IS b.id AND s.name IS b.name AND s.folder IS b.is_folder"),
            total);
  EXPECT_EQ(single(tx, "SELECT COUNT(*) FROM search_names"), total);
  EXPECT_EQ(single(tx,
                   "SELECT COUNT(*) FROM bookmarks_tags AS t LEFT JOIN bookmarks_keys AS k ON k.id = t.bookmark_id "
                   "WHERE t.key IS NOT k.key"),
            "0");
  auto checked = tx.Exec("INSERT INTO bookmarks_fts (bookmarks_fts) VALUES ('integrity-check')", {});
  EXPECT_TRUE(checked) << checked.error().Message();
  const auto found = searches(tx);
  for (size_t i = 0; i < kQueries.size(); ++i) {
    SCOPED_TRACE(kQueries[i]);
    std::vector<std::string> ids = found[i];
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, LikeIDs(tx, kQueries[i]));
  }
}

TEST(UpgradeTest, FileOfTheFirstSchemaIsUpgradedOnOpenAndSearchesTheSame) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  std::vector<std::vector<std::string>> before;
  {
    Connection old = firstSchema(path);
    fill(old, 60);
    // Renames, removals and VACUUM, so that the rowids of bookmarks and of
    // their full-text rows no longer line up.
    ASSERT_TRUE(old.Exec("UPDATE bookmarks SET name = 'renamed kestrel' WHERE id IN ('b7', 'b8')", {}));
    ASSERT_TRUE(old.Exec("DELETE FROM bookmarks WHERE id IN ('b5', 'b11', 'b12', 'b30')", {}));
    ASSERT_TRUE(old.Exec("VACUUM", {}));
    before = searches(old);
    EXPECT_FALSE(before[0].empty());
  }

  Connection conn = connectDB(From(path), "").value();
  EXPECT_EQ(QueryCells(conn, "SELECT version_id FROM goose_db_version ORDER BY id").value().size(), 8u);
  EXPECT_EQ(single(conn, "SELECT MAX(version_id) FROM goose_db_version"), "20261216130000");
  EXPECT_EQ(searches(conn), before);
  expectInStep(conn);
  // The upgrade leaves statistics, so a process that only reads plans well.
  EXPECT_NE(single(conn, "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'bookmarks'"), "0");
}

TEST(UpgradeTest, FullTextRowsThatDisagreeWithTheirBookmarkAreRepaired) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  {
    Connection old = firstSchema(path);
    fill(old, 20);
    // Rows the old triggers would never leave, made by hand: a stale second
    // row, a row of no bookmark, a bookmark without a row.
    ASSERT_TRUE(
        old.Exec("INSERT INTO bookmarks_fts (id, name, url, description) VALUES ('b6', 'stale osprey', '', '')", {}));
    ASSERT_TRUE(
        old.Exec("INSERT INTO bookmarks_fts (id, name, url, description) VALUES ('gone', 'ghost osprey', '', '')", {}));
    ASSERT_TRUE(old.Exec("DELETE FROM bookmarks_fts WHERE id = 'b9'", {}));
  }
  Connection conn = connectDB(From(path), "").value();
  expectInStep(conn);
  GetBooksArgs args;
  args.Query = From("osprey");
  args.Order = Order::kManual;
  args.Direction = Direction::kAsc;
  EXPECT_TRUE(GetBooks(conn, args).value().empty());
}

TEST(UpgradeTest, KeysSurviveVacuumAndWritesKeepTheFullTextInStep) {
  TestDB db;
  Connection conn = db.Connect();
  fill(conn, 40);
  ASSERT_TRUE(conn.Exec("DELETE FROM bookmarks WHERE id IN ('b4', 'b10', 'b21')", {}));
  ASSERT_TRUE(conn.Exec("VACUUM", {}));
  expectInStep(conn);

  ASSERT_TRUE(UpdateBook(conn, "b6", {.Name = From("日本 kestrel"), .Description = NullString{"", false, true}}));
  ASSERT_TRUE(UpdateBook(conn, "b7", {.URL = From("https://owls.example/")}));
  ASSERT_TRUE(UpdateBook(conn, "b8", {.ParentID = From("f1"), .Order = "z"}));
  ASSERT_TRUE(RemoveBook(conn, "b9"));
  ASSERT_TRUE(AddBook(conn, "https://new.example/", "new kestrel", "0", From("é"), NullString{}));
  ASSERT_TRUE(conn.Exec("VACUUM", {}));
  ASSERT_TRUE(RemoveBook(conn, "b13"));
  ASSERT_TRUE(UpdateBook(conn, "b14", {.Name = From("after vacuum")}));
  expectInStep(conn);
}

TEST(UpgradeTest, OnlyChangesOfSearchedTextTouchTheFullTextTable) {
  TestDB db;
  Connection conn = db.Connect();
  fill(conn, 10);
  // Changes to the row itself count 1; the full-text table's own writes
  // (counted as SQLite counts trigger changes) come on top.
  const auto changes = [&](const UpdateBookArgs& args) {
    const std::int64_t before = std::stoll(single(conn, "SELECT total_changes()"));
    EXPECT_TRUE(UpdateBook(conn, "b5", args));
    return std::stoll(single(conn, "SELECT total_changes()")) - before;
  };
  EXPECT_EQ(changes({.ParentID = From("f2"), .Order = "x"}), 1);
  EXPECT_EQ(changes({.Name = From(single(conn, "SELECT name FROM bookmarks WHERE id = 'b5'"))}), 1);  // unchanged
  EXPECT_GT(changes({.Name = From("renamed")}), 1);
  EXPECT_GT(changes({.Description = From("described")}), 1);
  expectInStep(conn);
}

#ifndef _WIN32  // a small file system mounted for the test
// A file of the first schema on a small file system of its own, filled to
// the last byte: the upgrade cannot write, so the file stays as it was,
// every read works on it and every write says why it cannot.
TEST(UpgradeTest, AnUpgradeWithoutRoomLeavesReadsWorkingAndWritesSayTheDiskIsFull) {
  TempDir dir;
  const std::string disk = dir.File("disk");
  std::filesystem::create_directory(disk);
  const auto mounted = sorvane::testing::RunProcess({"mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk});
  if (mounted.status != 0) GTEST_SKIP() << "no small tmpfs to fill: " << mounted.err;
  struct Unmount {
    std::string at;
    ~Unmount() { sorvane::testing::RunProcess({"umount", "-l", at}); }
  } unmount{disk};

  const std::string path = disk + "/old.db";
  {
    Connection old = firstSchema(path);
    fill(old, 60);
  }
  {
    std::FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    for (size_t size = block.size(); size > 0; size /= 2) {
      while (std::fwrite(block.data(), 1, size, filler) == size && std::fflush(filler) == 0) {
      }
    }
    std::fclose(filler);
  }
  const std::string before = testing::Snapshot(path);

  auto conn = connectDB(From(path), "");
  ASSERT_TRUE(conn) << conn.error().Message();
  EXPECT_EQ(searches(*conn).size(), kQueries.size());
  EXPECT_EQ(single(*conn, "SELECT COUNT(*) FROM bookmarks"), "60");
  conn->Close();

  const std::string full = "the disk is full: no space to write to " + path;
  auto listed = QueryWithDB<std::vector<BookDTO>>(From(path), config::Config{}, [](Transaction& tx) {
    GetBooksArgs args;
    args.Order = Order::kManual;
    args.Direction = Direction::kAsc;
    return GetBooks(tx, args);
  });
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_EQ(listed->size(), 60u);

  auto added = ExecWithTransaction(From(path), config::Config{}, [](Transaction& tx) -> Result<void> {
    auto id = AddBook(tx, "https://example.com", "refused", "0", NullString{}, NullString{});
    if (!id) return errors::Fail(id.error());
    return {};
  });
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().Is(ErrDiskFull));
  EXPECT_EQ(added.error().Message(),
            "error beginning transaction while executing with a transaction: error applying migrations to database "
            "wile connecting to database: error while applying migrations: error applying "
            "migrations/20261215120000_bookmarks_fts_keys.sql: " +
                full);
  EXPECT_EQ(testing::Snapshot(path), before);
}
#endif

}  // namespace
}  // namespace sorvane::db
