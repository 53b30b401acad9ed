#pragma once

// A writer's turn: an exclusive lock on the file `<database>-lock`, taken
// before SQLite's write lock and given back after the commit. The kernel
// queues the writers that block on it and wakes one when it is released, so
// writers are served about in the order they came; SQLite's own busy wait
// polls with sleeps, and a writer that keeps coming back could starve one
// that sleeps. Readers never touch it.

#include <chrono>
#include <string>
#include <string_view>

#include "db/wait.hpp"
#include "sys/lock_file.hpp"

namespace sorvane::db {

class WriteTurn {
 public:
  // Waits for the turn on `database`'s lock file until `options.Limit` has
  // passed, calling `options.Notice` once after `options.NoticeAfter`.
  // When the lock file cannot be opened or locked at all (a folder that
  // cannot be written, a file system without locks, a database in memory),
  // the turn holds nothing and SQLite's own lock alone decides: the write
  // then fails or waits as it would have anyway. Fails with ErrBusy when
  // the limit passes.
  static errors::Result<WriteTurn> Take(const std::string& database, const WaitOptions& options);
  // The turn when no other writer holds it now; no wait, no notice.
  static errors::Result<WriteTurn> TryTake(const std::string& database);

  WriteTurn() = default;
  WriteTurn(WriteTurn&& other) noexcept;
  WriteTurn& operator=(WriteTurn&& other) noexcept;
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;
  ~WriteTurn();

  // Gives the turn to the next writer; harmless when held no more.
  void Release();

  // Writes what this writer is doing into the lock file, where the writers
  // waiting for the turn read it, until the turn is given back. Does
  // nothing where the turn holds no lock file or the file cannot be
  // written.
  void Announce(Activity activity);

 private:
  explicit WriteTurn(sys::LockFile file);
  sys::LockFile file_;
  bool announced_ = false;
};

// What the lock file's holder announced: `text` as read from it, matched
// against the known labels only, so that nothing else a file holds is ever
// passed on; kWrite for anything else.
Activity ActivityOf(std::string_view text);

// The lock file of `database`.
std::string LockFilePath(const std::string& database);

}  // namespace sorvane::db
