#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db/migrate.hpp"
#include "support/fake_system.hpp"
#include "support/sqlite_file.hpp"
#include "sys/system.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using sorvane::testing::DataFolder;
using sorvane::testing::ExecSQL;
using sorvane::testing::Exists;
using sorvane::testing::FakeSystem;
using sorvane::testing::RealWithHome;
using sorvane::testing::WriteFile;
using testing::Cells;
using testing::QueryCells;
using testing::Snapshot;
using testing::TempDir;
using testing::TestDB;
using testing::TextRow;

// The exact stored `CREATE` text of the version table, tabs and newlines included. It is compared
// with `sqlite_master`, and `writeVersions` uses it to build version tables by hand.
constexpr std::string_view kVersionTableSQL =
    "CREATE TABLE goose_db_version (\n\t\tid INTEGER PRIMARY KEY AUTOINCREMENT,\n\t\tversion_id INTEGER NOT "
    "NULL,\n\t\tis_applied INTEGER NOT NULL,\n\t\ttstamp TIMESTAMP DEFAULT (datetime('now'))\n\t)";

// Every schema object of a fully migrated file in `rowid` order, which is the order of creation,
// so the list also pins down the order in which migrations run.
const std::vector<TextRow> kSchema = {
    {"table", "goose_db_version", "goose_db_version"},
    {"table", "sqlite_sequence", "sqlite_sequence"},
    {"table", "bookmarks", "bookmarks"},
    {"index", "sqlite_autoindex_bookmarks_1", "bookmarks"},
    {"table", "tags", "tags"},
    {"index", "sqlite_autoindex_tags_1", "tags"},
    {"table", "bookmarks_tags", "bookmarks_tags"},
    {"index", "sqlite_autoindex_bookmarks_tags_1", "bookmarks_tags"},
    {"table", "bookmarks_fts", "bookmarks_fts"},
    {"table", "bookmarks_fts_data", "bookmarks_fts_data"},
    {"table", "bookmarks_fts_idx", "bookmarks_fts_idx"},
    {"table", "bookmarks_fts_content", "bookmarks_fts_content"},
    {"table", "bookmarks_fts_docsize", "bookmarks_fts_docsize"},
    {"table", "bookmarks_fts_config", "bookmarks_fts_config"},
    {"index", "ix_bookmarks_is_folder", "bookmarks"},
    {"index", "ix_bookmarks_tags_tag", "bookmarks_tags"},
    {"index", "ix_bookmarks_name", "bookmarks"},
    {"index", "ix_bookmarks_modified", "bookmarks"},
    {"table", "tags_fts", "tags_fts"},
    {"table", "tags_fts_data", "tags_fts_data"},
    {"table", "tags_fts_idx", "tags_fts_idx"},
    {"table", "tags_fts_content", "tags_fts_content"},
    {"table", "tags_fts_docsize", "tags_fts_docsize"},
    {"table", "tags_fts_config", "tags_fts_config"},
    {"trigger", "after_tags_insert", "tags"},
    {"trigger", "after_tags_delete", "tags"},
    // The second migration's objects, and the statistics gathered after it.
    {"table", "bookmarks_keys", "bookmarks_keys"},
    {"index", "sqlite_autoindex_bookmarks_keys_1", "bookmarks_keys"},
    {"trigger", "after_bookmarks_insert", "bookmarks"},
    {"trigger", "after_bookmarks_update", "bookmarks"},
    {"trigger", "after_bookmarks_delete", "bookmarks"},
    {"index", "ix_bookmarks_order_id", "bookmarks"},
    {"index", "ix_bookmarks_parent_id_order", "bookmarks"},
    // The history of changes.
    {"table", "changes", "changes"},
    {"table", "change_rows", "change_rows"},
    {"table", "change_tags", "change_tags"},
    // The index of addresses, letter case aside.
    {"index", "ix_bookmarks_url_nocase", "bookmarks"},
    // The last link check of each bookmark.
    {"table", "link_checks", "link_checks"},
    {"index", "sqlite_autoindex_link_checks_1", "link_checks"},
    {"index", "ix_link_checks_outcome", "link_checks"},
    // The search's order of names, and the keys of tag links.
    {"table", "search_names", "search_names"},
    {"index", "ix_search_names_order", "search_names"},
    {"trigger", "after_bookmarks_keys_insert", "bookmarks_keys"},
    {"trigger", "after_bookmarks_keys_update", "bookmarks_keys"},
    {"trigger", "after_bookmarks_keys_delete", "bookmarks_keys"},
    {"trigger", "after_bookmarks_name_update", "bookmarks"},
    {"index", "ix_bookmarks_tags_tag_key", "bookmarks_tags"},
    {"trigger", "after_bookmarks_tags_insert", "bookmarks_tags"},
    {"trigger", "after_bookmarks_tags_update", "bookmarks_tags"},
    {"table", "sqlite_stat1", "sqlite_stat1"},
};

// The first row, version 0, is recorded before any migration. Then comes one applied row for each
// of the seven built-in migrations, eight rows in all.
const std::vector<TextRow> kVersions = {{"0", "1"},
                                        {"20231108125738", "1"},
                                        {"20261215120000", "1"},
                                        {"20261215230000", "1"},
                                        {"20261216100000", "1"},
                                        {"20261216110000", "1"},
                                        {"20261216120000", "1"},
                                        {"20261216130000", "1"}};

TEST(ConnectDBTest, FreshFileGetsSchemaAndEveryVersionRow) {
  TestDB db;
  EXPECT_EQ(db.Rows("SELECT type, name, tbl_name FROM sqlite_master ORDER BY rowid"), kSchema);
  EXPECT_EQ(db.Rows("SELECT sql FROM sqlite_master WHERE name = 'goose_db_version'"),
            std::vector<TextRow>{{std::string(kVersionTableSQL)}});
  EXPECT_EQ(db.Rows("SELECT version_id, is_applied FROM goose_db_version ORDER BY id"), kVersions);
  EXPECT_EQ(db.Rows("SELECT name FROM pragma_table_list WHERE strict = 1 ORDER BY name"),
            (std::vector<TextRow>{{"bookmarks"},
                                  {"bookmarks_keys"},
                                  {"bookmarks_tags"},
                                  {"change_rows"},
                                  {"change_tags"},
                                  {"changes"},
                                  {"link_checks"},
                                  {"search_names"},
                                  {"tags"}}));
  // Moves and reorders do not fire it.
  const auto trigger = db.Rows("SELECT sql FROM sqlite_master WHERE name = 'after_bookmarks_update'");
  // The trigger must list only id, name, url and description, leaving out `parent_id` and `order`.
  EXPECT_TRUE(trigger.at(0).at(0).starts_with(
      "CREATE TRIGGER \"after_bookmarks_update\" AFTER UPDATE OF \"id\", \"name\", \"url\", \"description\" ON "
      "\"bookmarks\""))
      << trigger.at(0).at(0);

  Connection conn = db.Connect();
  EXPECT_EQ(QueryCells(conn, "PRAGMA journal_mode").value().at(0), Cells{"wal"});
  EXPECT_EQ(QueryCells(conn, "PRAGMA foreign_keys").value().at(0), Cells{"1"});
  // Set on every connection: a busy wait of 5000 ms and foreign keys on. The WAL mode is stored in
  // the file itself.
  EXPECT_EQ(QueryCells(conn, "PRAGMA busy_timeout").value().at(0), Cells{"5000"});
}

TEST(ConnectDBTest, LaterConnectionsChangeNothing) {
  TestDB db;
  db.Insert("b1", std::nullopt, false, "kept", "2023-01-01 00:00:00", "0");
  // The whole file's bytes. Reconnecting must not migrate again or rewrite anything, and closing
  // must fold back and remove the WAL file.
  const std::string before = Snapshot(db.Path());
  db.Connect().Close();
  EXPECT_EQ(Snapshot(db.Path()), before);
  EXPECT_FALSE(Exists(db.Path() + "-wal"));
  EXPECT_EQ(db.Rows("SELECT version_id, is_applied FROM goose_db_version ORDER BY id"), kVersions);
}

TEST(ConnectDBTest, NewFileBeingWrittenByAnotherProgramIsWaitedFor) {
  // Turning a new file's journal to WAL upgrades a read to a write, which
  // SQLite refuses at once, without its busy wait, while another connection
  // writes: programs that started together on a new file failed with
  // "database is locked".
  TempDir dir;
  const std::string path = dir.File("new.db");
  sqlite3* other = nullptr;
  // A second handle takes the write lock on the same new file before `connectDB` starts.
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Releases the lock after 300 ms, so `connectDB` succeeds only if it waits instead of failing at
  // once.
  std::thread finish([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto conn = connectDB(NullString{path, true, true}, "");
  // Joined before closing `other`, so the `COMMIT` never runs on a closed handle.
  finish.join();
  sqlite3_close(other);
  ASSERT_TRUE(conn) << conn.error().Message();
  EXPECT_EQ(QueryCells(*conn, "PRAGMA journal_mode").value().at(0), Cells{"wal"});
}

TEST(ConnectDBTest, ResolvesTheFileLikePaths) {
  TempDir home;
  // With no explicit path and an empty configured path, the file goes in the data folder under the
  // given home.
  auto conn = connectDBInternal(RealWithHome(home.Path()), NullString{}, "");
  ASSERT_TRUE(conn) << conn.error().Message();
  const std::string db = sys::JoinPath(sys::BuildOS(), {DataFolder(home.Path()), "bookmarks.db"});
  EXPECT_EQ(conn->Path(), db);
  conn->Close();
  EXPECT_TRUE(Exists(db));

  // A non-empty configured path is used as given.
  auto configured = connectDBInternal(RealWithHome(home.Path()), NullString{}, home.File("configured.db"));
  ASSERT_TRUE(configured) << configured.error().Message();
  EXPECT_EQ(configured->Path(), home.File("configured.db"));

  FakeSystem homeless;
  homeless.home = "";
  // Without a home folder no default path can be found, and each layer adds its own prefix to the
  // message.
  auto failed = connectDBInternal(homeless.Get(), NullString{}, "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "error getting database location wile connecting to database: error getting folder path while getting "
            "database path: error getting home path while getting folder path: $HOME is not defined");

  // SQLite would take an empty name for a temporary file and lose every write.
  auto empty = connectDBInternal(homeless.Get(), null::From(""), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "error while connecting to database: database path is empty");
}

// Makes a WAL file with a version table holding `versions` and no schema.
void writeVersions(const std::string& path, const std::vector<std::pair<std::int64_t, bool>>& versions) {
  // `configureDB` turns WAL on before the table is made, as in a real file, so the version table
  // is the only schema.
  Connection conn = Connection::Setup(path).value();
  ASSERT_TRUE(configureDB(conn));
  ASSERT_TRUE(conn.Exec(kVersionTableSQL, {}));
  for (const auto& [version, applied] : versions) {
    ASSERT_TRUE(conn.Exec("INSERT INTO goose_db_version (version_id, is_applied) VALUES (?, ?)", {version, applied}));
  }
}

TEST(ConnectDBTest, UnusableFilesFailAndStayUnchanged) {
  // The shared prefix of every failure to open. Each case below appends its own explanation of the
  // path.
  constexpr std::string_view kCannotOpen =
      "error configuring database wile connecting to database: error turning WAL mode on while configuring "
      "database: unable to open database file";
  struct Case {
    std::string name;
    // Only the path that comes back is opened, so a case may return a path that does not exist
    // yet.
    std::function<std::string(const TempDir&)> prepare;  // returns the database path
    std::string want;
  };
  const std::vector<Case> cases = {
      {"not a database",
       [](const TempDir& dir) {
         WriteFile(dir.File("notes.db"), std::string(4096, 'x'));
         return dir.File("notes.db");
       },
       "error configuring database wile connecting to database: error turning WAL mode on while configuring "
       "database: file is not a database"},
      {"later version without ours",
       [](const TempDir& dir) {
         // A version above all built-in ones, with none of the built-in versions recorded, lists
         // all seven as missing.
         writeVersions(dir.File("later.db"), {{0, true}, {20991231000000, true}});
         return dir.File("later.db");
       },
       "error applying migrations to database wile connecting to database: error while applying migrations: "
       "error: found 7 missing migrations:\n\tversion 20231108125738: migrations/20231108125738_bookmarks.sql\n\t"
       "version 20261215120000: migrations/20261215120000_bookmarks_fts_keys.sql\n\t"
       "version 20261215230000: migrations/20261215230000_bookmarks_fts_merge.sql\n\t"
       "version 20261216100000: migrations/20261216100000_undo_history.sql\n\t"
       "version 20261216110000: migrations/20261216110000_url_index.sql\n\t"
       "version 20261216120000: migrations/20261216120000_link_checks.sql\n\t"
       "version 20261216130000: migrations/20261216130000_search_names.sql"},
      {"nothing applied",
       [](const TempDir& dir) {
         // Version 0 applied and then unapplied leaves no current version to build on.
         writeVersions(dir.File("unapplied.db"), {{0, true}, {0, false}});
         return dir.File("unapplied.db");
       },
       "error applying migrations to database wile connecting to database: error while applying migrations: no "
       "next version found"},
      // A version table that cannot be read is named as it is, never taken
      // for a missing one.
      {"version that is not a number",
       [](const TempDir& dir) {
         writeVersions(dir.File("garbled.db"), {{0, true}});
         ExecSQL(dir.File("garbled.db"), "INSERT INTO goose_db_version (version_id, is_applied) VALUES ('v2', 1)");
         return dir.File("garbled.db");
       },
       "error applying migrations to database wile connecting to database: error while applying migrations: "
       "invalid version number v2"},
      {"version table of other columns",
       [](const TempDir& dir) {
         // An empty version table, replaced below by one with other columns.
         writeVersions(dir.File("columns.db"), {});
         ExecSQL(
             dir.File("columns.db"),
             "DROP TABLE goose_db_version; CREATE TABLE goose_db_version (id INTEGER PRIMARY KEY, version INTEGER)");
         return dir.File("columns.db");
       },
       "error applying migrations to database wile connecting to database: error while applying migrations: "
       "no such column: version_id"},
      {"folder is a file",
       [](const TempDir& dir) {
         WriteFile(dir.File("plain"), "");
         return dir.File("plain/bookmarks.db");
       },
       std::string(kCannotOpen) + " <DIR>/plain/bookmarks.db: <DIR>/plain is not a folder"},
      {"missing folder", [](const TempDir& dir) { return dir.File("gone/deeper/bookmarks.db"); },
       std::string(kCannotOpen) + " <DIR>/gone/deeper/bookmarks.db: folder <DIR>/gone/deeper does not exist"},
      {"a folder",
       [](const TempDir& dir) {
         EXPECT_TRUE(std::filesystem::create_directory(dir.File("folder.db")));
         return dir.File("folder.db");
       },
       std::string(kCannotOpen) + " <DIR>/folder.db: it is a folder"},
#ifndef _WIN32  // POSIX permission bits
      {"read-only folder",
       [](const TempDir& dir) {
         // Mode 0555 allows reading and entering the folder but not creating files in it.
         EXPECT_EQ(::mkdir(dir.File("locked").c_str(), 0555), 0);
         return dir.File("locked/bookmarks.db");
       },
       std::string(kCannotOpen) + " <DIR>/locked/bookmarks.db: cannot create it in <DIR>/locked: Permission denied"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    // With an effective uid of 0 the permission bits do not stop the write, so the case would not
    // fail.
    if (c.name == "read-only folder" && ::geteuid() == 0) continue;  // root writes anywhere
#endif
    TempDir dir;
    const std::string path = c.prepare(dir);
    const bool existed = Exists(path);
    const std::string before = Snapshot(path);

    auto conn = connectDB(null::From(path), "");
    ASSERT_FALSE(conn);
    std::string want = c.want;
    // Replaces each `<DIR>` (five characters) with the temporary folder's path. The search
    // restarts from the beginning each time.
    for (std::size_t at; (at = want.find("<DIR>")) != std::string::npos;) want.replace(at, 5, dir.Path());
    EXPECT_EQ(conn.error().Message(), want);
    // Nothing may be created, changed or left behind, not even a WAL file, whichever way the open
    // fails.
    EXPECT_EQ(Exists(path), existed);
    EXPECT_EQ(Snapshot(path), before);
    EXPECT_FALSE(Exists(path + "-wal"));
  }
}

TEST(ConnectDBTest, AnotherProgramsDatabaseIsRefusedUntouched) {
  TempDir dir;
  const std::string path = dir.File("places.sqlite");
  // Starts from an empty file so that `ExecSQL` writes a fresh database holding only another
  // program's table.
  WriteFile(path, "");
  ExecSQL(path,
          "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO moz_places (url) VALUES ('x')");
  const std::string before = Snapshot(path);  // its header holds the journal mode

  auto conn = connectDB(null::From(path), "");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Message(), "error checking database while connecting to database: " + path +
                                        " is not a sorvane database: it holds other tables and no version table");
  EXPECT_EQ(Snapshot(path), before);
  EXPECT_FALSE(Exists(path + "-wal"));

  // An empty file is set up like a new one.
  WriteFile(dir.File("empty.db"), "");
  auto empty = connectDB(null::From(dir.File("empty.db")), "");
  ASSERT_TRUE(empty) << empty.error().Message();
  // All eight version rows show the empty file was migrated from the start.
  EXPECT_EQ(QueryCells(*empty, "SELECT COUNT(*) FROM goose_db_version").value().at(0), Cells{"8"});
}

TEST(ConnectDBTest, LaterVersionWithOursIsAccepted) {
  TempDir dir;
  const std::string path = dir.File("later.db");
  {
    TestDB fresh;  // a real schema, then a later version recorded on top
    fresh.Exec("INSERT INTO goose_db_version (version_id, is_applied) VALUES (20991231000000, 1)");
    WriteFile(path, Snapshot(fresh.Path()));
  }
  const std::string before = Snapshot(path);
  // A recorded version above ours is accepted as long as our versions are all there, and the file
  // is not written.
  auto conn = connectDB(null::From(path), "");
  ASSERT_TRUE(conn) << conn.error().Message();
  conn->Close();
  EXPECT_EQ(Snapshot(path), before);
}

TEST(MigrateDBTest, FailedMigrationLeavesNothingBehind) {
  TempDir dir;
  Connection conn = Connection::Setup(dir.File("m.db")).value();
  ASSERT_TRUE(configureDB(conn));
  // The first migration is valid. The second creates a table and then fails on a missing table in
  // the same up step.
  const Migration broken[] = {
      {10, "migrations/10_a.sql", "-- up\nCREATE TABLE a (x INTEGER);\n\n-- down\nDROP TABLE a;\n"},
      {20, "migrations/20_b.sql", "-- up\nCREATE TABLE b (x INTEGER);\nINSERT INTO nowhere VALUES (1);\n-- down\n"},
  };
  auto migrated = migrateDBWith(conn, broken);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().Message(),
            "error while applying migrations: error applying migrations/20_b.sql: no such table: nowhere");
  // Table `b` is gone, so the failed migration was undone as a whole, while the earlier success
  // and its version row remain.
  EXPECT_EQ(QueryCells(conn, "SELECT name FROM sqlite_master WHERE name IN ('a', 'b')").value(),
            std::vector<Cells>{{"a"}});
  EXPECT_EQ(QueryCells(conn, "SELECT version_id FROM goose_db_version ORDER BY id").value(),
            (std::vector<Cells>{{"0"}, {"10"}}));

  // Both now lie below a later recorded version: each is listed as missing.
  ASSERT_TRUE(conn.Exec("DELETE FROM goose_db_version WHERE version_id = 10", {}));
  // Removing version 10 and recording 30 puts both built-in versions below the highest recorded
  // one, unapplied.
  ASSERT_TRUE(conn.Exec("INSERT INTO goose_db_version (version_id, is_applied) VALUES (30, 1)", {}));
  EXPECT_EQ(migrateDBWith(conn, broken).error().Message(),
            "error while applying migrations: error: found 2 missing migrations:\n\tversion 10: "
            "migrations/10_a.sql\n\tversion 20: migrations/20_b.sql");
}

// The schema objects of a file, with their SQL.
std::vector<TextRow> schemaOf(Connection& conn) {
  std::vector<TextRow> objects;
  // Ordered by type and name so that the comparison does not depend on the order of creation. The
  // `value_or("")` below stands in for objects whose `sql` is null, such as automatic indexes.
  const auto rows = QueryCells(conn, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  for (const Cells& row : rows.value()) {
    objects.push_back({row.at(0).value_or(""), row.at(1).value_or(""), row.at(2).value_or("")});
  }
  return objects;
}

TEST(MigrateDBTest, DownStepUndoesUpStep) {
  // As a checkout with Windows line endings has the files.
  const auto crlf = [](std::string_view lf) {
    std::string text;
    // Turns each line feed into a CR LF pair.
    for (const char c : lf) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
  };
  // Each migration on top of those before it; the first on an empty file.
  for (size_t i = 0; i < builtinMigrations().size(); ++i) {
    for (const bool windows : {false, true}) {
      SCOPED_TRACE(std::string(builtinMigrations()[i].path) + (windows ? " CRLF" : " LF"));
      const auto text = [&](size_t m) {
        return windows ? crlf(builtinMigrations()[m].text) : std::string(builtinMigrations()[m].text);
      };
      const std::string migration = text(i);
      auto steps = splitMigration(migration);
      ASSERT_TRUE(steps) << steps.error().Message();
      TempDir dir;
      Connection conn = Connection::Setup(dir.File("m.db")).value();
      // Only the up steps of the earlier migrations are run, without version rows, to rebuild the
      // schema this one expects.
      for (size_t earlier = 0; earlier < i; ++earlier) {
        ASSERT_TRUE(conn.Exec(splitMigration(text(earlier)).value().up, {}));
      }
      if (i > 0) {  // a row for the up step to carry over
        // The bookmarks table exists only after the first migration, so the row is added from the
        // second one on.
        ASSERT_TRUE(
            conn.Exec("INSERT INTO bookmarks (id, is_folder, name, url, \"order\") VALUES ('b', 0, 'kestrel', "
                      "'https://example.com', '0')",
                      {}));
      }
      const auto before = schemaOf(conn);
      ASSERT_TRUE(conn.Exec(steps->up, {}));
      // The full-text triggers; from the search's names on, those of its copies too.
      const std::string triggers = builtinMigrations()[i].version >= 20261216130000 ? "11" : "5";
      EXPECT_EQ(QueryCells(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'").value().at(0),
                Cells{triggers});
      ASSERT_TRUE(conn.Exec(steps->down, {}));
      // The down step must restore every object's SQL exactly, not only the set of names.
      EXPECT_EQ(schemaOf(conn), before);
    }
  }
  // A migration without the `-- up` marker, or without the `-- down` marker, cannot be split.
  EXPECT_FALSE(splitMigration("CREATE TABLE a (x);\n-- down\n"));
  EXPECT_FALSE(splitMigration("-- up\nCREATE TABLE a (x);\n"));
}

}  // namespace
}  // namespace sorvane::db
