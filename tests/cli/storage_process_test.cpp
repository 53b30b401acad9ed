// The database file as the real executable meets it: several programs at
// once on one file, a file made by the first schema alone, and files that
// belong to other programs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "db/migrate.hpp"
#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::cli {
namespace {

using testing::ExecSQL;
using testing::ProcessResult;
using testing::QuerySQL;
using testing::ReadFile;

using testing::executable;

// Adds per writer: SORVANE_STORAGE_ADDS, else 50, and writers:
// SORVANE_STORAGE_WRITERS, else 8, which keep the run short under the
// sanitizers (16 writers of 200 adds is the full load, for a run by hand;
// bench/writers_wait.py runs it and times the waits).
int fromEnvironment(const char* name, int otherwise) {
  // std::atoi yields 0 for text that is not a number, so an unset variable, "abc", "0" or "-3" all
  // fall back to otherwise, while "12" gives 12.
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

class StorageProcessTest : public ::testing::Test {
 protected:
  // Runs the executable on `path` with a home of its own.
  ProcessResult sorvane(const std::string& path, std::vector<std::string> args) const {
    args.insert(args.begin(), {executable(), "--db", path});
    return testing::RunProcess(args, testing::TerminalEnvironment(dir_.Path(), dir_.Path()));
  }

  // The ids a JSON listing printed.
  static std::set<std::string> listedIDs(const ProcessResult& run) {
    std::set<std::string> ids;
    // With no callback and exceptions off, output that is not JSON becomes a discarded value, so
    // the check fails instead of throwing.
    const auto reply = nlohmann::json::parse(run.out, nullptr, false);
    if (reply.is_discarded() || !reply.contains("payload")) {
      ADD_FAILURE() << run.out << run.err;
      return ids;
    }
    // The reply carries its payload as a JSON string, so it is parsed a second time to reach the
    // books.
    const auto payload = nlohmann::json::parse(reply["payload"].get<std::string>());
    for (const auto& book : payload["books"]) ids.insert(book["id"].get<std::string>());
    return ids;
  }

  testing::TempDir dir_;
};

std::string describe(const ProcessResult& run) {
  return "status " + std::to_string(run.status) + ": " + run.out + run.err;
}

TEST_F(StorageProcessTest, WritersAndReadersAtOnceNeverFailAndNothingIsDoubled) {
  // The file does not exist yet: the first programs also race to create it.
  const std::string db = dir_.File("shared.db");
  // The defaults give 8 writers of 50 adds each, so 400 programs add rows while the readers run.
  const int writers = fromEnvironment("SORVANE_STORAGE_WRITERS", 8);
  const int adds = fromEnvironment("SORVANE_STORAGE_ADDS", 50);
  std::mutex mutex;
  std::vector<std::string> failures;
  const auto failed = [&](const std::string& what, const ProcessResult& run) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(what + ", " + describe(run));
  };

  // Counts the writers still running. Readers poll it and stop once the last writer has finished.
  std::atomic<int> writing{writers};
  std::vector<std::thread> programs;
  for (int w = 0; w < writers; ++w) {
    programs.emplace_back([&, w] {
      for (int i = 0; i < adds; ++i) {
        // Each URL is unique to its writer and step, so a doubled row shows up in the count below.
        const std::string url = "https://w" + std::to_string(w) + ".example/" + std::to_string(i);
        if (auto run = sorvane(db, {"add", "book", url}); run.status != 0) failed("add " + url, run);
      }
      --writing;
    });
  }
  // Readers while the writers are at work: a listing and a search.
  for (const std::vector<std::string>& read :
       {std::vector<std::string>{"list", "all", "--first", "5"}, std::vector<std::string>{"query", "w3"}}) {
    // read is copied into the thread because it refers to an element of the loop's temporary list,
    // which ends before the readers finish.
    programs.emplace_back([&, read] {
      // A reader starts programs back to back until every writer is done, so its reads overlap the
      // write phase.
      while (writing > 0) {
        if (auto run = sorvane(db, read); run.status != 0) failed(read.front(), run);
      }
    });
  }
  for (auto& program : programs) program.join();

  // gtest builds the message only when the check fails, so failures.front() is read only when
  // there is at least one entry.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
  std::set<std::string> want;
  for (int w = 0; w < writers; ++w) {
    for (int i = 0; i < adds; ++i) want.insert("https://w" + std::to_string(w) + ".example/" + std::to_string(i));
  }
  const auto urls = QuerySQL(db, "SELECT url FROM bookmarks");
  // The set comparison alone would hide a URL stored twice. The count, 400 by default, catches it.
  EXPECT_EQ(urls.size(), want.size());
  EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()), want);
  EXPECT_EQ(QuerySQL(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // Inserting the integrity-check command into the full-text table makes SQLite check that index
  // against its content and raise an error if they differ.
  ExecSQL(db, "INSERT INTO bookmarks_fts (bookmarks_fts) VALUES ('integrity-check')");
  // The schema was made once.
  EXPECT_EQ(QuerySQL(db, "SELECT version_id FROM goose_db_version ORDER BY id"),
            (std::vector<std::string>{"0", "20231108125738", "20261215120000", "20261215230000", "20261216100000",
                                      "20261216110000", "20261216120000", "20261216130000"}));
}

TEST_F(StorageProcessTest, FileOfTheFirstSchemaIsUpgradedAndSearchesTheSame) {
  const std::string db = dir_.File("old.db");
  {
    db::Connection conn = db::Connection::Setup(db).value();
    ASSERT_TRUE(db::configureDB(conn));
    // Only the first migration is applied, giving a file as the earliest schema left it. The
    // program run below must upgrade it.
    ASSERT_TRUE(db::migrateDBWith(conn, db::builtinMigrations().first(1)));
  }
  // The update and delete mean the search must follow the latest rows, for example 'owl' is only
  // in a's new name.
  ExecSQL(db, R"sql(
    INSERT INTO bookmarks (id, is_folder, name, url, description, "order") VALUES
      ('a', 0, 'Kestrel nest', 'https://birds.example/', NULL, '1'),
      ('b', 0, '日本語の本', 'https://books.example/', 'a KESTREL book', '2'),
      ('c', 0, 'Price 5€', 'https://shop.example/ke', NULL, '3'),
      ('d', 0, 'école', 'https://ecole.example/', 'Ünterricht', '4');
    UPDATE bookmarks SET name = 'Kestrel and owl' WHERE id = 'a';
    DELETE FROM bookmarks WHERE id = 'd';
    VACUUM;
  )sql");
  const std::vector<std::string> queries = {"kestrel", "日本", "€", "ke", "owl", "school"};
  std::vector<std::set<std::string>> before;
  for (const std::string& text : queries) {
    // The expected ids come from plain substring matching over name, description and URL. LIKE
    // ignores ASCII case, so 'kestrel' gives {a, b} and 'ke' gives {a, b, c}.
    const auto ids = QuerySQL(db, "SELECT id FROM bookmarks WHERE name LIKE '%" + text + "%' OR description LIKE '%" +
                                      text + "%' OR url LIKE '%" + text + "%'");
    before.emplace_back(ids.begin(), ids.end());
  }
  EXPECT_FALSE(before[0].empty());

  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i]);
    const auto run = sorvane(db, {"--formatter", "json", "list", "all", "--query", queries[i], "--first", "100"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(listedIDs(run), before[i]);
  }
  // After the run the version table lists every migration once, so the program upgraded the old
  // file in place.
  EXPECT_EQ(QuerySQL(db, "SELECT version_id FROM goose_db_version ORDER BY id"),
            (std::vector<std::string>{"0", "20231108125738", "20261215120000", "20261215230000", "20261216100000",
                                      "20261216110000", "20261216120000", "20261216130000"}));
}

TEST_F(StorageProcessTest, OtherProgramsFilesAreLeftAsTheyWere) {
  const std::string places = dir_.File("places.sqlite");
  // The file gets a table of its own with one row and no version table.
  testing::WriteFile(places, "");
  ExecSQL(places,
          "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO moz_places (url) VALUES ('x')");
  const std::string notes = dir_.File("notes.txt");
  testing::WriteFile(notes, std::string(4096, 'x'));
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {places, "error checking database while connecting to database: " + places +
                   " is not a sorvane database: it holds other tables and no version table"},
      {notes, "error turning WAL mode on while configuring database: file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string bytes = ReadFile(c.path);
    const auto run = sorvane(c.path, {"--formatter", "json", "list", "all"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
    // The file must be byte for byte as before, and no write-ahead log may appear beside it.
    EXPECT_EQ(ReadFile(c.path), bytes);
    EXPECT_FALSE(testing::Exists(c.path + "-wal"));
  }
  // "delete" is SQLite's default journal mode, so the program never switched the foreign file to
  // WAL.
  EXPECT_EQ(QuerySQL(places, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
}

}  // namespace
}  // namespace sorvane::cli
