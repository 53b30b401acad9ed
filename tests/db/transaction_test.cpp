/*
 * Tests the layer that runs work on a database. Both transactional wrappers, exec and query, must
 * commit all of the work or none of it. They must roll back when the work fails or throws, take
 * the write lock when the transaction begins, and prefix each failure with its step and operation.
 * transactional() pairs each wrapper with its expected prefixes so every test loops over both. A
 * byte snapshot of the file shows that nothing reached disk, and a missing -wal file shows that no
 * connection stayed open. Lock contention comes from a second connection holding BEGIN IMMEDIATE,
 * and impatient() shortens the wait for it. The final tests cover how statements turn rows into
 * values and how their failures are named.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "db/execute.hpp"
#include "db/migrate.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using sorvane::testing::Exists;
using testing::Snapshot;
using testing::TestDB;
using testing::TextRow;

// A sentinel lets the tests check the error's identity with Is after it has been wrapped, not just
// its text.
const errors::Sentinel kErrBoom{"boom"};

// The three execution operations behind one signature, with their texts.
struct Operation {
  std::string name;
  // Receives the connect function, the database option and the work. The four strings are message
  // prefixes, and each test appends the underlying error to the one it expects.
  std::function<Result<void>(const ConnectFn&, const NullString&, const ExecTxFn&)> run;
  std::string connect, begin, work, commit;
};

// Built once on the first call and shared by every test.
const std::vector<Operation>& transactional() {
  static const std::vector<Operation> kOps = {
      {"exec",
       [](const ConnectFn& c, const NullString& e, const ExecTxFn& w) {
         // The empty Config leaves the option e as the only way to find the file.
         return execWithTransactionInternal(c, e, config::Config{}, w);
       },
       "error connecting to database while executing with a transaction: ",
       "error beginning transaction while executing with a transaction: ", "error while executing with a transaction: ",
       "error committing transaction while executing with a transaction: "},
      {"query",
       [](const ConnectFn& c, const NullString& e, const ExecTxFn& w) {
         return queryWithTransactionInternal(c, e, config::Config{}, w);
       },
       "error connecting to database while querying with a transaction: ",
       "error beginning transaction while querying with a transaction: ", "error while querying with a transaction: ",
       "error committing transaction while querying with a transaction: "},
  };
  return kOps;
}

// Adds one top-level bookmark and drops its id, so it fits ExecTxFn and can be passed as work
// directly.
Result<void> addOne(Transaction& tx) {
  auto id = AddBook(tx, "https://example.com", "example", "0", NullString{}, NullString{});
  if (!id) return errors::Fail(id.error());
  return {};
}

TEST(ExecutionTest, WorkRunsInOneCommittedTransactionAndTheFileIsClosed) {
  TestDB db;
  // Whatever the work returns, here the new id, is what the call returns.
  auto id = QueryWithTransaction<std::string>(db.Option(), config::Config{}, [](Transaction& tx) {
    return AddBook(tx, "https://example.com", "example", "0", NullString{}, NullString{});
  });
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(db.Rows("SELECT id FROM bookmarks"), std::vector<TextRow>{{*id}});
  // The last connection to close removes the WAL file: nothing stayed open.
  EXPECT_FALSE(Exists(db.Path() + "-wal"));

  // The configured path is used when no option is given.
  auto names = QueryWithDB<std::vector<std::string>>(NullString{}, config::Config{db.Path()},
                                                     [](Transaction& tx) { return GetBookFolderParents(tx, ""); });
  ASSERT_TRUE(names) << names.error().Message();
  // The collection has no folders, so the list is empty; success alone shows that the configured
  // path opened the file.
  EXPECT_TRUE(names->empty());
}

TEST(ExecutionTest, FailingWorkAfterAnInsertLeavesTheFileUnchanged) {
  for (const Operation& op : transactional()) {
    SCOPED_TRACE(op.name);
    TestDB db;
    // Taken with no connection open: the constructor's connection is already gone.
    const std::string before = Snapshot(db.Path());
    auto done = op.run(connectDB, db.Option(), [](Transaction& tx) -> Result<void> {
      if (auto added = addOne(tx); !added) return added;
      return errors::Fail(kErrBoom);
    });
    ASSERT_FALSE(done);
    // The wrapped message is op.work followed by "boom", and Is still finds kErrBoom beneath the
    // prefix.
    EXPECT_EQ(done.error().Message(), op.work + "boom");
    EXPECT_TRUE(done.error().Is(kErrBoom));
    // The file is byte for byte the same, so the insert was rolled back.
    EXPECT_EQ(Snapshot(db.Path()), before);
  }
}

TEST(ExecutionTest, ThrowingWorkRollsBackClosesAndRethrows) {
  for (const Operation& op : transactional()) {
    SCOPED_TRACE(op.name);
    TestDB db;
    const std::string before = Snapshot(db.Path());
    EXPECT_THROW((void)op.run(connectDB, db.Option(),
                              [](Transaction& tx) -> Result<void> {
                                if (auto added = addOne(tx); !added) return added;
                                throw std::runtime_error("thrown");
                              }),
                 std::runtime_error);
    EXPECT_EQ(Snapshot(db.Path()), before);
    // No -wal file is left, so the connection was closed while the exception passed through.
    EXPECT_FALSE(Exists(db.Path() + "-wal"));
  }
  TestDB db;
  // The call without a transaction also closes its connection when the work throws.
  EXPECT_THROW((void)QueryWithDB<int>(db.Option(), config::Config{},
                                      [](Transaction&) -> Result<int> { throw std::runtime_error("thrown"); }),
               std::runtime_error);
  EXPECT_FALSE(Exists(db.Path() + "-wal"));
}

TEST(ExecutionTest, FailedCommitIsReportedAndRolledBack) {
  for (const Operation& op : transactional()) {
    SCOPED_TRACE(op.name);
    TestDB db;
    const std::string before = Snapshot(db.Path());
    // A deferred foreign key is checked only when the transaction commits.
    auto done = op.run(connectDB, db.Option(), [](Transaction& tx) -> Result<void> {
      // With foreign keys deferred, the insert below succeeds and the error comes from the commit,
      // so the message carries op.commit.
      if (auto deferred = tx.Exec("PRAGMA defer_foreign_keys=ON", {}); !deferred) return deferred;
      auto id = AddBook(tx, "https://example.com", "orphan", "0", NullString{}, null::From("no-such-folder"));
      if (!id) return errors::Fail(id.error());
      return {};
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), op.commit + "FOREIGN KEY constraint failed");
    // Once the commit fails, the file is left as it was before.
    EXPECT_EQ(Snapshot(db.Path()), before);
  }
}

// connectDB, with a connection that gives up on a lock after `ms`.
ConnectFn impatient(int ms) {
  // Wraps connectDB and sets busy_timeout to ms, the time SQLite waits on a lock before giving
  // "database is locked". A failed connect is passed through unchanged.
  return [ms](const NullString& e, const std::string& c) -> Result<Connection> {
    auto conn = connectDB(e, c);
    if (conn) {
      EXPECT_TRUE(conn->Exec("PRAGMA busy_timeout=" + std::to_string(ms), {}));
    }
    return conn;
  };
}

// Whether a second connection could take the write lock right now.
bool writeLockFree(const TestDB& db) {
  // With a timeout of 0, BEGIN IMMEDIATE fails at once if another connection holds the write lock.
  // ROLLBACK releases the lock, so the probe never holds it after returning.
  Connection probe = impatient(0)(db.Option(), "").value();
  if (!probe.Exec("BEGIN IMMEDIATE", {})) return false;
  EXPECT_TRUE(probe.Exec("ROLLBACK", {}));
  return true;
}

TEST(ExecutionTest, WriterWaitsForAnotherWriter) {
  TestDB db;
  // This connection holds the write lock over an uncommitted row, and the thread commits it after
  // 300 ms. The call below succeeds only if connectDB's own wait lasts longer than that.
  Connection other = db.Connect();
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE", {}));
  ASSERT_TRUE(addOne(other));
  std::thread commit_later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(other.Exec("COMMIT", {}));
  });
  auto done = ExecWithTransaction(db.Option(), config::Config{}, addOne);
  commit_later.join();
  ASSERT_TRUE(done) << done.error().Message();
  // Two rows: the one committed by the other connection and the one from addOne.
  EXPECT_EQ(db.Rows("SELECT COUNT(*) FROM bookmarks"), std::vector<TextRow>{{"2"}});
}

TEST(ExecutionTest, WriterThatCannotGetTheLockFailsAtBeginAndChangesNothing) {
  for (const Operation& op : transactional()) {
    SCOPED_TRACE(op.name);
    TestDB db;
    Connection other = db.Connect();
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE", {}));
    const std::string before = Snapshot(db.Path());
    // The wait gives up after 50 ms, and the failure carries op.begin, so the work never ran.
    auto done = op.run(impatient(50), db.Option(), addOne);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), op.begin + "database is locked");
    EXPECT_EQ(Snapshot(db.Path()), before);
    ASSERT_TRUE(other.Exec("ROLLBACK", {}));
  }
}

TEST(ExecutionTest, WritingWorkHoldsTheWriteLockFromItsStartAndReadingWorkNever) {
  TestDB db;
  // Before any statement of its own: a transaction that began as a reader
  // and wrote after another writer committed would fail, whatever the wait.
  for (const Operation& op : transactional()) {
    SCOPED_TRACE(op.name);
    auto done = op.run(connectDB, db.Option(), [&](Transaction&) -> Result<void> {
      // The probe cannot take the lock while the work runs, so the wrapper began with the write
      // lock.
      EXPECT_FALSE(writeLockFree(db));
      return {};
    });
    ASSERT_TRUE(done) << done.error().Message();
  }
  // Access::kRead is passed explicitly. Even after a query has run in it, this transaction leaves
  // the write lock free.
  auto read = queryWithTransactionInternal(
      connectDB, db.Option(), config::Config{},
      [&](Transaction& tx) -> Result<void> {
        EXPECT_TRUE(GetBookFolderParents(tx, "none"));
        EXPECT_TRUE(writeLockFree(db));
        return {};
      },
      Access::kRead);
  ASSERT_TRUE(read) << read.error().Message();
}

TEST(ExecutionTest, ConnectionAndBeginFailuresAreWrapped) {
  TestDB db;
  const ConnectFn failing = [](const NullString&, const std::string&) -> Result<Connection> {
    return errors::Fail(kErrBoom);
  };
  // A connection that is already inside a transaction cannot begin one.
  const ConnectFn busy = [](const NullString& e, const std::string& c) -> Result<Connection> {
    auto conn = connectDB(e, c);
    // The result of BEGIN is ignored: the connection is returned already inside a transaction, so
    // the wrapper's own begin fails.
    if (conn) (void)conn->Exec("BEGIN", {});
    return conn;
  };
  const ExecTxFn nothing = [](Transaction&) -> Result<void> { return {}; };
  for (const Operation& op : transactional()) {
    SCOPED_TRACE(op.name);
    auto not_connected = op.run(failing, db.Option(), nothing);
    ASSERT_FALSE(not_connected);
    EXPECT_EQ(not_connected.error().Message(), op.connect + "boom");
    EXPECT_TRUE(not_connected.error().Is(kErrBoom));

    auto not_begun = op.run(busy, db.Option(), nothing);
    ASSERT_FALSE(not_begun);
    EXPECT_EQ(not_begun.error().Message(), op.begin + "cannot start a transaction within a transaction");
  }
  // The call without a transaction has only the connect step, with the prefix "while querying with
  // database".
  auto not_connected = queryWithDBInternal(failing, db.Option(), config::Config{}, nothing);
  ASSERT_FALSE(not_connected);
  EXPECT_EQ(not_connected.error().Message(), "error connecting to database while querying with database: boom");
}

TEST(ExecutionTest, WithoutTransactionEachStatementCommitsOnItsOwn) {
  TestDB db;
  // With no transaction, the insert stays even though the work fails afterwards.
  auto done = queryWithDBInternal(connectDB, db.Option(), config::Config{}, [](Transaction& tx) -> Result<void> {
    if (auto added = addOne(tx); !added) return added;
    return errors::Fail(kErrBoom);
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(), "error while querying with database: boom");
  EXPECT_EQ(db.Rows("SELECT name FROM bookmarks"), std::vector<TextRow>{{"example"}});
}

TEST(StatementOperationTest, ReadsRowsByColumnName) {
  TestDB db;
  Connection conn = db.Connect();
  // "Name" differs from name in case and "extra" matches no field: both are skipped.
  Statement stmt;
  stmt.Add(
      "SELECT 'x' AS \"id\", 'N' AS \"Name\", 1 AS \"is_folder\", NULL AS \"url\", 'p' AS \"parent_name\", 'e' AS "
      "\"extra\", '' AS \"tags\"");
  auto books = query<BookDTO>(conn, stmt);
  ASSERT_TRUE(books) << books.error().Message();
  BookDTO want;
  want.ID = "x";
  want.IsFolder = true;
  // Only fields with a matching column are set. Name stays at its default because "Name" is
  // skipped, and the NULL url and empty tags compare equal to the defaults.
  want.ParentName = NullString{"p", true, false};
  EXPECT_EQ(*books, std::vector<BookDTO>{want});

  Statement none;
  none.Add("SELECT \"name\" FROM \"bookmarks\" WHERE \"id\" = ?", {"missing"});
  // No matching row gives an empty vector, not an error.
  EXPECT_EQ(query<std::string>(conn, none).value(), std::vector<std::string>{});
}

TEST(StatementOperationTest, FailuresNameTheirStep) {
  TestDB db;
  Connection conn = db.Connect();
  // Turns each result into "ok" or its error text, so every check compares a single string.
  const auto message = [](const auto& result) { return result ? std::string("ok") : result.error().Message(); };

  Statement unbalanced;
  // One placeholder and no argument: the failure comes while building the statement, before SQLite
  // runs it.
  unbalanced.Add("SELECT ?");
  EXPECT_EQ(message(exec(conn, unbalanced)),
            "error building query while executing: more placeholders than arguments in \"SELECT ?\"");
  EXPECT_EQ(message(count(conn, unbalanced)),
            "error building query while counting: more placeholders than arguments in \"SELECT ?\"");
  EXPECT_EQ(message(query<std::string>(conn, unbalanced)),
            "error building query while querying: more placeholders than arguments in \"SELECT ?\"");

  Statement invalid;
  invalid.Add("SELEC 1");
  EXPECT_EQ(message(exec(conn, invalid)), "error while executing: near \"SELEC\": syntax error");
  EXPECT_EQ(message(count(conn, invalid)), "error while counting: near \"SELEC\": syntax error");
  EXPECT_EQ(message(query<BookDTO>(conn, invalid)), "error while querying: near \"SELEC\": syntax error");

  Statement wide;
  wide.Add("SELECT 'a', 'b'");
  // A query into std::string needs exactly one column.
  EXPECT_EQ(message(query<std::string>(conn, wide)), "error building results while querying: expected 1 column, got 2");
  Statement flag;
  flag.Add("SELECT 'x' AS \"id\", 2 AS \"is_folder\"");
  // A boolean field accepts only 0 or 1, so 2 is rejected.
  EXPECT_EQ(message(query<BookDTO>(conn, flag)),
            "error building results while querying: column \"is_folder\" holds 2, not a boolean");
  Statement missing;
  missing.Add("SELECT NULL AS \"id\"");
  EXPECT_EQ(message(query<BookDTO>(conn, missing)),
            "error building results while querying: column \"id\" is NULL, not text");
  Statement nothing;
  nothing.Add("SELECT 1 WHERE 0");
  // count needs a row to read.
  EXPECT_EQ(message(count(conn, nothing)), "error while counting: no rows in result set");
  Statement words;
  words.Add("SELECT '12'");
  // The value '12' is text, so count rejects it even though it spells a number.
  EXPECT_EQ(message(count(conn, words)), "error while counting: count 12 is not an integer");
}

}  // namespace
}  // namespace sorvane::db
