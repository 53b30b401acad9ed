#pragma once

// The SQLite connection and transaction behind the Transaction interface.
// Only the storage layer sees these types; <sqlite3.h> stays in the .cpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

struct sqlite3;

namespace sorvane::db {

// One connection to one database file. The file is opened by the first
// statement, not by Setup, so a file that cannot be opened or is not a
// database fails in the first statement with SQLite's message. Statements
// run directly on a Connection commit on their own. Movable, not copyable;
// closes itself when destroyed.
// How long a statement waits for another connection's lock: processes of
// the command line, the browser host and the terminal interface share one
// file, and each of their units of work holds a lock for milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

// Rows sampled per index when statistics are gathered: the first analysis of
// a large file stays at milliseconds and picks the same plans as a full one.
inline constexpr int kAnalysisLimit = 400;

// Pages of full-text index a connection that wrote merges before it closes:
// about what the index itself merged per page written, but in one bounded
// step rather than a burst inside a later write.
inline constexpr int kMergePages = 64;

class Connection final : public Transaction {
 public:
  // A connection to `path` (read-write, created when missing; every
  // statement waits up to kBusyTimeout for a lock another connection holds
  // before it fails with "database is locked"). Touches no file. Fails when
  // SQLite cannot be initialised or the path is empty (SQLite would silently
  // use a temporary file that vanishes on close).
  static Result<Connection> Setup(std::string path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() override;

  // Runs every statement of `sql` in turn, each taking the next parameters
  // in order; rows are discarded. Fails when the parameters do not match the
  // placeholders.
  Result<void> Exec(std::string_view sql, const std::vector<Param>& params) override;
  // Runs the first statement of `sql` and hands its rows to `each`.
  Result<void> Query(std::string_view sql, const std::vector<Param>& params, const RowFn& each) override;

  // Closes the file; errors are not reported. A connection that committed a
  // change first merges up to kMergePages pages of the full-text index and
  // runs PRAGMA optimize, so the planner has statistics for the tables it
  // used; each in its own transaction, skipped when another connection
  // holds the write lock. Closing twice is harmless.
  void Close();

  const std::string& Path() const { return path_; }

 private:
  friend class OpenTransaction;

  explicit Connection(std::string path) : path_(std::move(path)) {}

  Result<sqlite3*> handle();
  Result<void> run(std::string_view sql, const std::vector<Param>& params);
  Result<void> rows(std::string_view sql, const std::vector<Param>& params, const RowFn& each);
  std::int64_t totalChanges() const;
  bool inTransaction() const;

  std::string path_;
  sqlite3* db_ = nullptr;
  bool wrote_ = false;  // a change was committed: statistics may be stale
};

// A transaction begun on a Connection. Destroying it while it is still open
// rolls it back, so an exception thrown by a unit of work cannot leave a
// transaction behind. The Connection must outlive it.
class OpenTransaction final : public Transaction {
 public:
  // With Access::kWrite the write lock is taken at once (BEGIN IMMEDIATE),
  // waiting for another writer like any statement does. A transaction that
  // began as a reader and then writes after another connection committed
  // fails at once with "database is locked", since its snapshot is stale and
  // no wait can help it. With Access::kRead it begins deferred.
  static Result<OpenTransaction> Begin(Connection& conn, Access access);

  OpenTransaction(OpenTransaction&& other) noexcept;
  OpenTransaction& operator=(OpenTransaction&&) = delete;
  OpenTransaction(const OpenTransaction&) = delete;
  OpenTransaction& operator=(const OpenTransaction&) = delete;
  ~OpenTransaction() override;

  Result<void> Exec(std::string_view sql, const std::vector<Param>& params) override;
  Result<void> Query(std::string_view sql, const std::vector<Param>& params, const RowFn& each) override;

  // Commits. When the commit fails (a deferred constraint, a lock) the
  // transaction is rolled back, so nothing of it survives.
  Result<void> Commit();
  // Rolls back; does nothing when the transaction has already ended.
  Result<void> Rollback();

 private:
  OpenTransaction(Connection& conn, std::int64_t changes_at_begin)
      : conn_(&conn), changes_at_begin_(changes_at_begin) {}

  Connection* conn_;
  std::int64_t changes_at_begin_;
  bool open_ = true;
};

}  // namespace sorvane::db
