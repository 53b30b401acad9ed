#include "db/migrate.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "db/wait.hpp"
#include "paths/paths.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// The statements of the version table, exactly as files already in use
// hold them.
constexpr std::string_view kCreateVersionTable =
    "CREATE TABLE goose_db_version (\n\t\tid INTEGER PRIMARY KEY AUTOINCREMENT,\n\t\tversion_id INTEGER NOT "
    "NULL,\n\t\tis_applied INTEGER NOT NULL,\n\t\ttstamp TIMESTAMP DEFAULT (datetime('now'))\n\t)";
constexpr std::string_view kInsertVersion = "INSERT INTO goose_db_version (version_id, is_applied) VALUES (?, ?)";
constexpr std::string_view kReadVersions = "SELECT version_id, is_applied from goose_db_version ORDER BY id DESC";

struct VersionRow {
  std::int64_t version = 0;
  bool applied = false;
};

// A version number or applied flag as the version table holds it.
Result<std::int64_t> versionNumber(const Row& row, int column) {
  if (auto value = row.Int64(column)) return *value;
  if (row.IsNull(column)) return Fail(Error::New("unexpected NULL in the version table"));
  return Fail(Error::New(fmt::format("invalid version number {}", row.Text(column))));
}

Result<VersionRow> versionRow(const Row& row) {
  auto version = versionNumber(row, 0);
  if (!version) return Fail(version.error());
  auto applied = versionNumber(row, 1);
  if (!applied) return Fail(applied.error());
  return VersionRow{*version, *applied == 1};
}

// The recorded versions, most recent row first.
Result<std::vector<VersionRow>> readVersions(Transaction& tx) {
  std::vector<VersionRow> versions;
  Result<void> read;
  auto done = tx.Query(kReadVersions, {}, [&](const Row& row) {
    auto version = versionRow(row);
    if (!version) {
      read = Fail(version.error());
      return false;
    }
    versions.push_back(*version);
    return true;
  });
  if (!done) return Fail(done.error());
  if (!read) return Fail(read.error());
  return versions;
}

// Whether the file has its version table yet. Only the schema can say so:
// a failed read of the table may have any other cause (a damaged row, a
// table of the same name with other columns), and taking it for a new file
// would hide that cause behind "table already exists".
Result<bool> hasVersionTable(Transaction& tx) {
  bool exists = false;
  auto found =
      tx.Query("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'goose_db_version')", {},
               [&](const Row& row) {
                 exists = row.Int64(0) == 1;
                 return false;
               });
  if (!found) return Fail(found.error());
  return exists;
}

// Creates the version table of a new file with the row of version 0.
Result<void> createVersionTable(Transaction& tx) {
  if (auto created = tx.Exec(kCreateVersionTable, {}); !created) return created;
  return tx.Exec(kInsertVersion, {std::int64_t{0}, true});
}

// Applies one migration inside `tx` and records it. After the last one the
// planner statistics are gathered too, so that a file carries them from its
// upgrade on and processes that only read it get good plans.
Result<void> apply(OpenTransaction& tx, const Migration& migration, bool last) {
  auto steps = splitMigration(migration.text);
  if (!steps) return Fail(steps.error());
  constexpr errors::WrapFormat<1> kContext = "error applying %s: %w";
  if (auto up = tx.Exec(steps->up, {}); !up) return Fail(kContext, up.error(), migration.path);
  if (auto recorded = tx.Exec(kInsertVersion, {migration.version, true}); !recorded) {
    return Fail(kContext, recorded.error(), migration.path);
  }
  if (last) {
    if (auto analysed = tx.Exec(fmt::format("PRAGMA analysis_limit={}; ANALYZE", kAnalysisLimit), {}); !analysed) {
      return Fail(kContext, analysed.error(), migration.path);
    }
  }
  if (auto committed = tx.Commit(); !committed) return Fail(kContext, committed.error(), migration.path);
  return {};
}

// The built-in migrations still to apply, in order, after checking what the
// recorded versions say.
Result<std::vector<const Migration*>> pendingMigrations(const std::vector<VersionRow>& versions,
                                                        std::span<const Migration> migrations) {
  // The current version is the most recent row's version that says applied;
  // a version whose most recent row says not applied is passed over.
  std::set<std::int64_t> passed_over;
  bool any_applied = false;
  for (const VersionRow& row : versions) {
    if (passed_over.contains(row.version)) continue;
    if (row.applied) {
      any_applied = true;
      break;
    }
    passed_over.insert(row.version);
  }
  if (!any_applied) return Fail(Error::New("no next version found"));

  std::set<std::int64_t> recorded;
  std::int64_t highest = 0;
  for (const VersionRow& row : versions) {
    recorded.insert(row.version);
    highest = std::max(highest, row.version);
  }

  std::vector<std::string> missing;
  std::vector<const Migration*> pending;
  for (const Migration& m : migrations) {
    if (m.version < highest && !recorded.contains(m.version)) {
      missing.push_back(fmt::format("version {}: {}", m.version, m.path));
    }
    if (m.version > highest) pending.push_back(&m);
  }
  if (!missing.empty()) {
    return Fail(Error::New(
        fmt::format("error: found {} missing migrations:\n\t{}", missing.size(), fmt::join(missing, "\n\t"))));
  }
  return pending;
}

std::mutex& noticeMutex() {
  static std::mutex mutex;
  return mutex;
}

UpgradeNotice& currentNotice() {
  static UpgradeNotice notice;
  return notice;
}

// Tells the end of an announced upgrade on every way out of it.
class Announced {
 public:
  Announced() = default;
  Announced(const Announced&) = delete;
  Announced& operator=(const Announced&) = delete;
  ~Announced() {
    if (notice_.Finished) notice_.Finished(path_);
  }

  void Start(const std::string& path) {
    if (started_) return;
    started_ = true;
    notice_ = CurrentUpgradeNotice();
    path_ = path;
    if (notice_.Started) notice_.Started(path_);
  }

 private:
  bool started_ = false;
  UpgradeNotice notice_;
  std::string path_;
};

// Whether the versions say the file held a schema before: one that records
// only version 0 is being set up.
bool inUse(const std::vector<VersionRow>& versions) {
  return std::ranges::any_of(versions, [](const VersionRow& row) { return row.applied && row.version > 0; });
}

Result<void> migrate(Connection& conn, std::span<const Migration> migrations) {
  // Most connections find every migration applied and take no lock. A read
  // that fails here is judged under the lock below.
  if (auto versions = readVersions(conn); versions) {
    auto pending = pendingMigrations(*versions, migrations);
    if (!pending) return Fail(pending.error());
    if (pending->empty()) return {};
  }
  // Each step runs under the write lock and reads the versions again there:
  // another process opening the same file may have taken it meanwhile, and
  // must not make it fail or run twice.
  Announced announced;
  for (;;) {
    auto tx = OpenTransaction::Begin(conn, Access::kWrite);
    if (!tx) return Fail(tx.error());
    auto has_table = hasVersionTable(*tx);
    if (!has_table) return Fail(has_table.error());
    if (!*has_table) {
      if (auto created = createVersionTable(*tx); !created) return created;
      if (auto committed = tx->Commit(); !committed) return committed;
      continue;
    }
    auto versions = readVersions(*tx);
    if (!versions) return Fail(versions.error());
    auto pending = pendingMigrations(*versions, migrations);
    if (!pending) return Fail(pending.error());
    if (pending->empty()) return {};
    if (inUse(*versions)) announced.Start(conn.Path());
    if (auto applied = apply(*tx, *pending->front(), pending->size() == 1); !applied) return applied;
  }
}

// Whether the file holds at least the schema of the first migration.
bool hasFirstSchema(Connection& conn) {
  bool applied = false;
  auto read =
      conn.Query(fmt::format("SELECT EXISTS (SELECT 1 FROM {} WHERE version_id = ? AND is_applied = 1)", kVersionTable),
                 {builtinMigrations().front().version}, [&](const Row& row) {
                   applied = row.Int64(0) == 1;
                   return false;
                 });
  return read && applied;
}

// The file's journal mode as it stands.
Result<std::string> journalMode(Connection& conn) {
  std::string mode;
  auto asked = conn.Query("PRAGMA journal_mode", {}, [&](const Row& row) {
    mode = row.Text(0);
    return false;
  });
  if (!asked) return Fail(asked.error());
  return mode;
}

}  // namespace

void SetUpgradeNotice(UpgradeNotice notice) {
  const std::lock_guard<std::mutex> guard(noticeMutex());
  currentNotice() = std::move(notice);
}

UpgradeNotice CurrentUpgradeNotice() {
  const std::lock_guard<std::mutex> guard(noticeMutex());
  return currentNotice();
}

std::span<const Migration> builtinMigrations() {
  static const std::array<Migration, 7> kMigrations = {
      Migration{20231108125738, "migrations/20231108125738_bookmarks.sql", kBookmarksMigration},
      Migration{20261215120000, "migrations/20261215120000_bookmarks_fts_keys.sql", kFTSKeysMigration},
      Migration{20261215230000, "migrations/20261215230000_bookmarks_fts_merge.sql", kFTSMergeMigration},
      Migration{20261216100000, "migrations/20261216100000_undo_history.sql", kUndoHistoryMigration},
      Migration{20261216110000, "migrations/20261216110000_url_index.sql", kURLIndexMigration},
      Migration{20261216120000, "migrations/20261216120000_link_checks.sql", kLinkChecksMigration},
      Migration{20261216130000, "migrations/20261216130000_search_names.sql", kSearchNamesMigration},
  };
  return kMigrations;
}

Result<MigrationSteps> splitMigration(std::string_view text) {
  // Marker lines may end in \r where the file was checked out with Windows
  // line endings; the build takes the text as it finds it.
  size_t up = std::string_view::npos, up_body = 0, down = std::string_view::npos, down_body = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t next = std::min(end + 1, text.size());
    if (line == "-- up" && up == std::string_view::npos) {
      up = at;
      up_body = next;
    } else if (line == "-- down" && up != std::string_view::npos && down == std::string_view::npos) {
      down = at;
      down_body = next;
    }
    at = next;
  }
  if (up == std::string_view::npos) return Fail(Error::New("migration has no \"-- up\" line"));
  if (down == std::string_view::npos) return Fail(Error::New(R"(migration has no "-- down" line after "-- up")"));
  return MigrationSteps{text.substr(up_body, down - up_body), text.substr(down_body)};
}

Result<Connection> connectDB(const NullString& explicit_db, const std::string& configured) {
  return connectDBInternal(sys::System::Real(), explicit_db, configured);
}

Result<Connection> connectDBInternal(const sys::System& sys, const NullString& explicit_db,
                                     const std::string& configured) {
  auto path = paths::databaseInternal(sys, explicit_db, configured);
  if (!path) return Fail("error getting database location wile connecting to database: %w", path.error());
  auto conn = Connection::Setup(*path);
  if (!conn) return Fail("error while connecting to database: %w", conn.error());
  if (auto ours = checkDB(*conn); !ours) {
    return Fail("error checking database while connecting to database: %w", ours.error());
  }
  if (auto configured_db = configureDB(*conn); !configured_db) {
    return Fail("error configuring database wile connecting to database: %w", configured_db.error());
  }
  if (auto migrated = migrateDB(*conn); !migrated) {
    Error err = Error::Wrap("error applying migrations to database wile connecting to database: %w", migrated.error());
    // An upgrade that found no room, or a file this user may not write,
    // leaves the schema as it was, which every read still understands:
    // reads go on, and every write says why it cannot.
    const bool unwritable = err.Is(ErrDiskFull) || err.Is(ErrReadOnly);
    if (!unwritable || !hasFirstSchema(*conn)) return Fail(std::move(err));
    conn->BlockWrites(std::move(err));
  }
  return conn;
}

Result<void> checkDB(Connection& conn) {
  std::optional<std::int64_t> versioned, tables;
  auto found = conn.Query(
      R"sql(SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'goose_db_version'), EXISTS )sql"
      R"sql((SELECT 1 FROM sqlite_master WHERE name NOT LIKE 'sqlite\_%' ESCAPE '\'))sql",
      {}, [&](const Row& row) {
        versioned = row.Int64(0);
        tables = row.Int64(1);
        return false;
      });
  if (!found) return {};
  if (versioned == 0 && tables == 1) {
    return Fail(Error::New(
        fmt::format("{} is not a sorvane database: it holds other tables and no version table", conn.Path())));
  }
  return {};
}

Result<void> configureDB(Connection& conn) {
  // The mode is asked first: a file opened for reading only keeps the mode
  // it has, since asking for another would be a write.
  auto mode = journalMode(conn);
  if (!mode) return Fail("error turning WAL mode on while configuring database: %w", mode.error());
  // Switching turns a read into a write, which SQLite refuses at once,
  // without the busy wait, while another connection writes; programs that
  // start together on a new file all switch it. The switch is tried again
  // within the usual wait, and skipped once another program has made it.
  const auto limit = CurrentWaitOptions().Limit;
  const auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::milliseconds(1);
  while (*mode != "wal" && !conn.ReadOnly()) {
    auto wal = conn.Exec("PRAGMA journal_mode=WAL", {});
    if (wal) break;
    if (!wal.error().Is(ErrLocked) || std::chrono::steady_clock::now() - start + pause > limit) {
      return Fail("error turning WAL mode on while configuring database: %w", wal.error());
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    mode = journalMode(conn);
    if (!mode) return Fail("error turning WAL mode on while configuring database: %w", mode.error());
  }
  if (auto fk = conn.Exec("PRAGMA foreign_keys=on", {}); !fk) {
    return Fail("error turning foreign key checking on while configuring database: %w", fk.error());
  }
  return {};
}

Result<void> migrateDB(Connection& conn) { return migrateDBWith(conn, builtinMigrations()); }

Result<void> migrateDBWith(Connection& conn, std::span<const Migration> migrations) {
  auto migrated = migrate(conn, migrations);
  // The unit of work that follows takes its own turn, after the writers
  // that were waiting.
  conn.EndTurn();
  if (!migrated) {
    return Fail("error while applying migrations: %w", migrated.error());
  }
  return {};
}

}  // namespace sorvane::db
