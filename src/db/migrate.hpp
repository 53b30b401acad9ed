#pragma once

// Opening a database file: locating it, configuring the connection and
// bringing the schema up to date.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "null/null.hpp"
#include "sys/system.hpp"

namespace sorvane::db {

// The table in which applied schema versions are recorded.
inline constexpr std::string_view kVersionTable = "goose_db_version";

// One built-in schema migration. `text` holds a line "-- up" followed by
// the up step, then a line "-- down" followed by the down step.
struct Migration {
  std::int64_t version;
  std::string_view path;  // as named in error messages
  std::string_view text;
};

// The texts of migrations/20231108125738_bookmarks.sql,
// migrations/20261215120000_bookmarks_fts_keys.sql,
// migrations/20261215230000_bookmarks_fts_merge.sql and
// migrations/20261216100000_undo_history.sql, compiled in.
extern const std::string_view kBookmarksMigration;
extern const std::string_view kFTSKeysMigration;
extern const std::string_view kFTSMergeMigration;
extern const std::string_view kUndoHistoryMigration;
extern const std::string_view kURLIndexMigration;
extern const std::string_view kLinkChecksMigration;
extern const std::string_view kSearchNamesMigration;

// Every built-in migration, in ascending version order.
std::span<const Migration> builtinMigrations();

struct MigrationSteps {
  std::string_view up;
  std::string_view down;
};
// Splits a migration text at its "-- up" and "-- down" lines.
Result<MigrationSteps> splitMigration(std::string_view text);

// How the execution operations obtain a connection: from the explicit
// database option and the configured path. Tests substitute their own.
using ConnectFn = std::function<Result<Connection>(const NullString& explicit_db, const std::string& configured)>;

// Opens the database file the options name (paths::Database rules) on the
// real machine, checks that it is ours, configures it and migrates it.
// Errors: "error getting database location wile connecting to database:
// %w", "error while connecting to database: %w", "error checking database
// while connecting to database: %w", "error configuring database wile
// connecting to database: %w", "error applying migrations to database wile
// connecting to database: %w". On failure no connection is returned (it is
// closed).
Result<Connection> connectDB(const NullString& explicit_db, const std::string& configured);
Result<Connection> connectDBInternal(const sys::System& sys, const NullString& explicit_db,
                                     const std::string& configured);

// Refuses a file that already holds tables but no version table: another
// program's database, which neither the WAL switch nor the schema may touch.
// The error names the file. A new or empty file passes, and so does one
// that cannot be read: configureDB reports why.
Result<void> checkDB(Connection& conn);

// Switches on WAL journaling (a property of the file) and foreign key
// checking (a property of the connection). This is the first statement of a
// connection, so a file that cannot be opened fails here.
Result<void> configureDB(Connection& conn);

// Creates the version table on a new file and applies every built-in
// migration not yet recorded, each in its own transaction that takes the
// write lock first, and then gathers planner statistics. Fails with
// "error while applying migrations: %w" around "no next version found" when
// no version is recorded as applied, or around the list of missing
// migrations when the file records a later version but not an earlier
// built-in one; a failed migration leaves nothing of itself behind.
Result<void> migrateDB(Connection& conn);
Result<void> migrateDBWith(Connection& conn, std::span<const Migration> migrations);

}  // namespace sorvane::db
