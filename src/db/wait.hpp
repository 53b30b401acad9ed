#pragma once

// How long a writer waits for another writer to finish, and what it is told
// meanwhile. Processes of the command line, the browser host and the
// terminal interface share one file; writers take turns in the order they
// arrive, through a lock file beside the database (`<database>-lock`).

#include <chrono>
#include <functional>
#include <string>

#include "errors/error.hpp"

namespace sorvane::db {

// A writer waited its whole limit for another writer and gave up. The
// message names the file and the time waited.
inline const errors::Sentinel ErrBusy{"database is busy"};

// What the writer that holds the turn is doing, as far as the writers that
// wait for it are told.
enum class Activity {
  kWrite,   // a write of any kind, or one that told nothing
  kImport,  // an import, which holds its turn for as long as it writes
};

struct WaitOptions {
  // The longest a writer waits for its turn; also how long any statement
  // waits for a lock that another program holds inside SQLite.
  std::chrono::milliseconds Limit{5000};
  // After how long of waiting Notice is called, once per wait.
  std::chrono::milliseconds NoticeAfter{1000};
  // Told the database file a writer has been waiting for NoticeAfter; called
  // on the waiting thread. Empty: nothing is told.
  std::function<void(const std::string& path)> Notice;
  // Like Notice, and told besides what the writer it waits for is doing;
  // called in place of Notice when set.
  std::function<void(const std::string& path, Activity holder)> HolderNotice;
};

// Sets the waiting of every later connection of this process; the front end
// sets it once before its first command. Safe to call from any thread.
void SetWaitOptions(WaitOptions options);
// The options every connection uses now.
WaitOptions CurrentWaitOptions();

// Who is told that a file in use is getting the schema of this version, a
// one-time step that takes long on a big file. A new file being set up is
// no upgrade and tells no one.
struct UpgradeNotice {
  // Before the first missing migration is applied, on the upgrading thread,
  // with the file's path. Empty: no one is told.
  std::function<void(const std::string& path)> Started;
  // When the upgrade that Started announced has ended, whether it succeeded
  // or not, on the same thread.
  std::function<void(const std::string& path)> Finished;
};

// Sets whom every later upgrade of this process tells; safe to call from
// any thread.
void SetUpgradeNotice(UpgradeNotice notice);
// Whom an upgrade tells now.
UpgradeNotice CurrentUpgradeNotice();

}  // namespace sorvane::db
