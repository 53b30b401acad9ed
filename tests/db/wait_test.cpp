// Writers take turns through the lock file beside the database: served in
// the order they came, within the process's limit, told once when a wait is
// long (and what the holder announced it does), and the turn given back on
// every way a transaction ends. Readers never wait for it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "db/connection.hpp"
#include "db/turn.hpp"
#include "db/wait.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using namespace std::chrono_literals;
using testing::TestDB;
using testing::TextRow;

// Each test sets the waiting it needs; the process's default comes back after.
class WaitTest : public ::testing::Test {
 protected:
  void TearDown() override { SetWaitOptions({}); }

  // A writer on a connection of its own, holding its turn until it ends.
  static OpenTransaction Writer(Connection& conn) {
    auto tx = OpenTransaction::Begin(conn, Access::kWrite);
    EXPECT_TRUE(tx) << tx.error().Message();
    return std::move(*tx);
  }

  // Whether another writer could have its turn right now.
  static bool TurnFree(const TestDB& db) { return WriteTurn::TryTake(db.Path()).has_value(); }
};

TEST_F(WaitTest, AWriterGivesUpAtItsLimitSaysSoAndIsToldOnce) {
  TestDB db;
  std::vector<std::string> told;
  SetWaitOptions(
      {.Limit = 400ms, .NoticeAfter = 100ms, .Notice = [&](const std::string& path) { told.push_back(path); }});
  Connection holder = db.Connect();
  OpenTransaction held = Writer(holder);

  Connection late = db.Connect();
  auto tx = OpenTransaction::Begin(late, Access::kWrite);
  ASSERT_FALSE(tx);
  EXPECT_TRUE(tx.error().Is(ErrBusy));
  EXPECT_EQ(tx.error().Message(), "database is busy: another sorvane kept writing to " + db.Path() + " for 0.4 s");
  EXPECT_EQ(told, std::vector<std::string>{db.Path()});

  // Readers never queue for the turn, even while a writer holds it.
  auto reader = OpenTransaction::Begin(late, Access::kRead);
  ASSERT_TRUE(reader) << reader.error().Message();
  EXPECT_TRUE(testing::QueryCells(*reader, "SELECT COUNT(*) FROM bookmarks"));
  EXPECT_TRUE(reader->Commit());

  // A short wait is told nothing.
  told.clear();
  SetWaitOptions({.Limit = 20s, .NoticeAfter = 10s, .Notice = [&](const std::string& path) { told.push_back(path); }});
  std::thread finish([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(held.Commit());
  });
  auto next = OpenTransaction::Begin(late, Access::kWrite);
  finish.join();
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_TRUE(told.empty());
}

TEST_F(WaitTest, WritersAreServedInTheOrderTheyCame) {
  TestDB db;
  SetWaitOptions({.Limit = 20s});
  Connection holder = db.Connect();
  OpenTransaction held = Writer(holder);

  constexpr int kWriters = 4;
  std::mutex mutex;
  std::vector<int> served;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      Connection conn = db.Connect();
      auto tx = OpenTransaction::Begin(conn, Access::kWrite);
      ASSERT_TRUE(tx) << tx.error().Message();
      {
        const std::lock_guard<std::mutex> guard(mutex);
        served.push_back(i);
      }
      ASSERT_TRUE(tx->Exec(R"(INSERT INTO "tags" ("tag") VALUES (?))", {"t" + std::to_string(i)}));
      ASSERT_TRUE(tx->Commit());
    });
    // Time for the writer to join the queue before the next one comes.
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(held.Commit());
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(db.Rows(R"(SELECT COUNT(*) FROM "tags")"), std::vector<TextRow>{{"4"}});
}

TEST_F(WaitTest, AWaiterIsToldWhatTheHolderAnnouncedAndTheLabelGoesWithTheTurn) {
  TestDB db;
  const std::string lock_file = LockFilePath(db.Path());
  // What a killed holder announced is gone once the next writer holds the turn.
  sorvane::testing::WriteFile(lock_file, "import\n");
  auto holder = WriteTurn::TryTake(db.Path());
  ASSERT_TRUE(holder) << holder.error().Message();
  EXPECT_EQ(sorvane::testing::ReadFile(lock_file), "");

  struct Case {
    std::string name;
    std::function<void(WriteTurn&)> announce;
    Activity told;
  };
  const std::vector<Case> cases = {
      {"nothing", [](WriteTurn&) {}, Activity::kWrite},
      {"a plain write", [](WriteTurn& turn) { turn.Announce(Activity::kWrite); }, Activity::kWrite},
      {"an import", [](WriteTurn& turn) { turn.Announce(Activity::kImport); }, Activity::kImport},
      // Only a known label counts, whatever else the file holds.
      {"other text", [&](WriteTurn&) { sorvane::testing::WriteFile(lock_file, "import, and then some\n"); },
       Activity::kWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.announce(*holder);
    std::vector<Activity> told;
    auto waited = WriteTurn::Take(
        db.Path(),
        {.Limit = 300ms, .NoticeAfter = 20ms, .HolderNotice = [&](const std::string& path, Activity activity) {
           EXPECT_EQ(path, db.Path());
           told.push_back(activity);
         }});
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().Is(ErrBusy));
    EXPECT_EQ(told, std::vector<Activity>{c.told});
  }

  sorvane::testing::WriteFile(lock_file, "");
  holder->Announce(Activity::kImport);
  EXPECT_EQ(sorvane::testing::ReadFile(lock_file), "import\n");
  holder->Release();
  EXPECT_EQ(sorvane::testing::ReadFile(lock_file), "");
  // The writers that gave up take the turn when it comes and give it back at once.
  EXPECT_TRUE(WriteTurn::Take(db.Path(), {.Limit = 20s}));
}

TEST_F(WaitTest, TheTurnIsGivenBackHoweverTheTransactionEnds) {
  struct Case {
    std::string name;
    std::function<void(OpenTransaction&)> end;
  };
  const std::vector<Case> cases = {
      {"commit", [](OpenTransaction& tx) { EXPECT_TRUE(tx.Commit()); }},
      {"rollback", [](OpenTransaction& tx) { EXPECT_TRUE(tx.Rollback()); }},
      {"failed commit",
       [](OpenTransaction& tx) {
         ASSERT_TRUE(tx.Exec("PRAGMA defer_foreign_keys=ON", {}));
         ASSERT_TRUE(tx.Exec(R"(INSERT INTO "bookmarks_tags" ("bookmark_id", "tag") VALUES ('none', 'none'))", {}));
         EXPECT_FALSE(tx.Commit());
       }},
      {"destroyed open", [](OpenTransaction&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDB db;
    Connection conn = db.Connect();
    {
      OpenTransaction tx = Writer(conn);
      EXPECT_FALSE(TurnFree(db));
      c.end(tx);
    }
    // A commit that changed rows leaves the turn to the connection's upkeep,
    // which gives it back when the connection closes.
    conn.Close();
    EXPECT_TRUE(TurnFree(db));
  }
}

}  // namespace
}  // namespace sorvane::db
