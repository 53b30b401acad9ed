#pragma once

// The SQLite connection and transaction behind the Transaction interface.
// Only the storage layer sees these types; <sqlite3.h> stays in the .cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "db/turn.hpp"

struct sqlite3;

namespace sorvane::db {

// One connection to one database file. The file is opened by the first
// statement, not by Setup, so a file that cannot be opened or is not a
// database fails in the first statement with SQLite's message. Statements
// run directly on a Connection commit on their own. Movable, not copyable;
// closes itself when destroyed.
// How long a statement waits for another connection's lock unless the
// front end sets WaitOptions: processes of the command line, the browser
// host and the terminal interface share one file, and each of their units
// of work holds a lock for milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

// Rows sampled per index when statistics are gathered: the first analysis of
// a large file stays at milliseconds and picks the same plans as a full one.
inline constexpr int kAnalysisLimit = 400;

// Pages of full-text index a connection that wrote merges before it closes:
// about what the index itself merged per page written, but in one bounded
// step rather than a burst inside a later write.
inline constexpr int kMergePages = 64;

// Pages of full-text index one step of the merge after a bulk load writes:
// a few megabytes, tens of milliseconds, after which other writers may take
// their turn.
inline constexpr int kBulkMergePages = 1000;

// A write found no room on the disk; the message names the file.
inline const errors::Sentinel ErrDiskFull{"the disk is full"};
// A write to a file this user may not write; the message names the file or
// folder and why.
inline const errors::Sentinel ErrReadOnly{"the database cannot be written"};

// SQLite found the file locked by another connection and gave up, the
// message is SQLite's own. Most waits run through the busy timeout first;
// turning a read into a write is refused at once.
inline const errors::Sentinel ErrLocked{"database is locked"};

// What a connection opens.
enum class FileKind {
  // Our database: read-write and created when missing, or read-only when
  // this user may not write it (WriteDenial).
  kOurs,
  // A file another program made, read for what it holds: opened read-only,
  // its schema trusted with nothing (no functions with side effects in its
  // views, triggers and defaults; no writes to its schema even by a crafted
  // statement), no text or blob longer than kLongestForeignText, temporary
  // tables in memory.
  kForeign,
};

// The longest text or blob a statement on a foreign file may make.
inline constexpr int kLongestForeignText = 1 << 20;

class Connection final : public Transaction {
 public:
  // A connection to `path` (read-write, created when missing; every
  // statement waits up to kBusyTimeout for a lock another connection holds
  // before it fails with "database is locked"). Touches no file. Fails when
  // SQLite cannot be initialised or the path is empty (SQLite would silently
  // use a temporary file that vanishes on close).
  static Result<Connection> Setup(std::string path, FileKind kind = FileKind::kOurs);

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
  // used; each in its own transaction, in the turn its last write
  // transaction kept for it (another writer waits that long more), or
  // skipped when another writer holds the turn or the write lock. Closing
  // twice is harmless.
  void Close();

  const std::string& Path() const { return path_; }

  // The open handle, opened by this call when it is not yet, for the
  // storage layer's own statements (a bulk session keeps its statements
  // prepared; a reader sets a budget on it). It stays the connection's: its
  // failures are worded by StatementError, and it is closed by Close.
  Result<sqlite3*> Handle() { return handle(); }

  // Whether the file was opened for reading only, because this user may
  // not write it or the folder it is in (WriteDenial). Known from the first
  // statement on. A write transaction then fails with ErrReadOnly.
  bool ReadOnly() const { return !read_only_.empty(); }
  // Refuses every later write transaction with `why`, while reads go on: an
  // upgrade that could not finish leaves a file that reads as before.
  void BlockWrites(errors::Error why) { writes_blocked_ = std::move(why); }
  // Gives back the turn a committed write kept for the upkeep, for a
  // connection that stays open for other work: other writers need not wait
  // for it, and its upkeep is left to a later writer.
  void EndTurn() { turn_.reset(); }

 private:
  friend class OpenTransaction;

  Connection(std::string path, FileKind kind) : path_(std::move(path)), kind_(kind) {}

  Result<sqlite3*> handle();
  Result<void> run(std::string_view sql, const std::vector<Param>& params);
  Result<void> rows(std::string_view sql, const std::vector<Param>& params, const RowFn& each);
  std::int64_t totalChanges() const;
  bool inTransaction() const;

  std::string path_;
  FileKind kind_ = FileKind::kOurs;
  sqlite3* db_ = nullptr;
  bool wrote_ = false;             // a change was committed: statistics may be stale
  std::optional<WriteTurn> turn_;  // held from a write's commit until the upkeep after it
  std::string read_only_;          // why this user may not write the file; empty when it may
  std::optional<errors::Error> writes_blocked_;
};

// The last failure of a statement on `db`, a handle of a Connection, worded
// as every statement of the storage layer words it: SQLite's message, or
// ErrDiskFull ("the disk is full: no space to write to <file>") for a write
// that found no room, also where SQLite says only "disk I/O error", or
// ErrReadOnly naming the file or folder this user may not write.
errors::Error StatementError(sqlite3* db);

// Why this user may not write the existing file `path`: the file itself, or
// the folder in which SQLite keeps its journal and index beside it. The
// text names the file or folder and the reason ("cannot write to /a/b.db:
// Permission denied", "cannot write to /a/b.db: cannot make files in folder
// /a: Read-only file system"). Empty when it may, or when the file does not
// exist yet.
std::string WriteDenial(const std::string& path);

// A transaction begun on a Connection. Destroying it while it is still open
// rolls it back, so an exception thrown by a unit of work cannot leave a
// transaction behind. The Connection must outlive it.
class OpenTransaction final : public Transaction {
 public:
  // With Access::kWrite the writer first waits for its turn (WriteTurn,
  // within the process's WaitOptions; ErrBusy past them) and then takes
  // SQLite's write lock at once (BEGIN IMMEDIATE), waiting like any
  // statement for a program that holds it without taking turns. The turn is
  // given back when the transaction ends, or kept for the connection's
  // upkeep when it committed a change (see Close). A transaction that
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
  // Tells the writers that wait for this one's turn what it is doing, until
  // the turn is given back (WriteTurn::Announce). A read has no turn and
  // tells nothing.
  void Announce(Activity activity) { turn_.Announce(activity); }

 private:
  OpenTransaction(Connection& conn, std::int64_t changes_at_begin, WriteTurn turn)
      : conn_(&conn), changes_at_begin_(changes_at_begin), turn_(std::move(turn)) {}

  Connection* conn_;
  std::int64_t changes_at_begin_;
  WriteTurn turn_;
  bool open_ = true;
};

}  // namespace sorvane::db
