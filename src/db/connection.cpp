#include "db/connection.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/statvfs.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `path` cannot be opened for reading and writing, in plain words, found
// by asking the file system what SQLite's "unable to open database file"
// does not say.
std::string openFailureReason(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (::access(path.c_str(), R_OK | W_OK) != 0) return std::strerror(errno);
    return {};
  }
  if (errno != ENOENT && errno != ENOTDIR) return std::strerror(errno);
  // Find the nearest ancestor that exists: it is either not a folder, or the
  // folder in which the missing part would have to be made.
  std::string missing = path;
  for (std::string parent = parentOf(path);; parent = parentOf(parent)) {
    if (::stat(parent.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fmt::format("{} is not a folder", parent);
      if (missing != path) return fmt::format("folder {} does not exist", parentOf(path));
      if (::access(parent.c_str(), W_OK | X_OK) != 0) {
        return fmt::format("cannot create it in {}: {}", parent, std::strerror(errno));
      }
      return {};
    }
    if (parent == "/" || parent == ".") return {};
    missing = parent;
  }
}

// Whether the file system that holds `file` has no byte left for us.
bool noSpaceLeft(const std::string& file) {
#ifdef _WIN32
  (void)file;
  return false;
#else
  struct statvfs fs{};
  return ::statvfs(parentOf(file).c_str(), &fs) == 0 && fs.f_bavail == 0;
#endif
}

// The file a connection works on: as SQLite took it in, else as given.
std::string fileOf(sqlite3* db, const std::string& path) {
  const char* named = sqlite3_db_filename(db, "main");
  return named != nullptr && *named != '\0' ? std::string(named) : path;
}

// Whether the last failure on `db` was a write that found no space. At the
// last byte SQLite may say only "disk I/O error", from a write whose error
// number it does not keep (growing the shared-memory index); a file system
// with nothing left then says the rest.
bool diskFull(sqlite3* db, const std::string& file) {
  const int code = sqlite3_errcode(db);
  if (code == SQLITE_FULL) return true;
  return code == SQLITE_IOERR && (sqlite3_system_errno(db) == ENOSPC || noSpaceLeft(file));
}

// SQLite's message, except where it names no file: a write that found no
// space ("database or disk is full", "disk I/O error"), a file this user
// may not write ("attempt to write a readonly database"), and a file that
// cannot be opened. `path` names the file when SQLite has not taken it in
// yet (a failed open).
Error sqliteError(sqlite3* db, const std::string& path = {}) {
  const int code = sqlite3_errcode(db);
  const std::string file = fileOf(db, path);
  if (diskFull(db, file)) {
    return Error(ErrDiskFull, fmt::format("the disk is full: no space to write to {}",
                                          file.empty() ? std::string("the database") : file));
  }
  if (code == SQLITE_READONLY && !file.empty()) {
    if (std::string denied = WriteDenial(file); !denied.empty()) return Error(ErrReadOnly, std::move(denied));
  }
  if (code == SQLITE_BUSY) return Error(ErrLocked, sqlite3_errmsg(db));
  if (code == SQLITE_CANTOPEN && !file.empty()) {
    const std::string reason = openFailureReason(file);
    if (!reason.empty()) return Error::New(fmt::format("{} {}: {}", sqlite3_errmsg(db), file, reason));
  }
  return Error::New(sqlite3_errmsg(db));
}

// How a connection shares the file with other connections.
enum class Locking {
  kShared,  // the usual WAL sharing, through the shared-memory index beside the file
  kAlone,   // exclusive locking mode: the index lives in this process's memory
};

// Deleted rows are still zeroed on every page a change writes anyway; ON,
// SQLite's default here, also writes each page a change frees, which
// doubles what a merge of the full-text index writes. The full-text index
// keeps the text of deleted rows until its segments are merged whatever
// this says, so ON bought no privacy that FAST does not.
// A statement that may have to be undone keeps the pages it changes in a
// statement journal, a temporary file past 64 KiB: removing a large folder
// wrote its 22 MB of changed pages there besides the WAL. In memory it
// costs no writes and the memory is freed when the statement ends.
constexpr std::string_view kSetup = "PRAGMA secure_delete=FAST; PRAGMA temp_store=MEMORY";

// A connection is only ever used by the thread that opened it, so it needs
// no lock of its own around every call; SQLite's shared caches keep theirs.
constexpr int kOneThread = SQLITE_OPEN_NOMUTEX;

// The full-text index's column of names, counting the unindexed ID.
constexpr int kNameColumn = 1;

// sorvane_in_name(bookmarks_fts, TERMS): whether every term of the row's
// match is in the name. TERMS has one character per phrase of the query,
// in its order: '0' plus the index of the term the phrase stands for. The
// index knows where it found each phrase, so the ranking needs no second
// read of the index to tell the matches in name from the others.
void inNameOfMatch(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                   sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(ctx, "sorvane_in_name takes the terms of the phrases", -1);
    return;
  }
  const auto* terms = sqlite3_value_text(argv[0]);
  const int phrases = sqlite3_value_bytes(argv[0]);
  if (terms == nullptr || phrases != api->xPhraseCount(fts)) {
    sqlite3_result_error(ctx, "sorvane_in_name: one term for each phrase", -1);
    return;
  }
  std::uint64_t wanted = 0;
  std::uint64_t found = 0;
  for (int p = 0; p < phrases; ++p) {
    const int term = terms[p] - '0';
    if (term < 0 || term >= 64) {
      sqlite3_result_error(ctx, "sorvane_in_name: a term out of range", -1);
      return;
    }
    const std::uint64_t bit = std::uint64_t{1} << term;
    wanted |= bit;
    if ((found & bit) != 0) continue;
    Fts5PhraseIter it;
    int column = 0;
    int offset = 0;
    for (int rc = api->xPhraseFirst(fts, p, &it, &column, &offset); rc == SQLITE_OK && column >= 0;
         api->xPhraseNext(fts, &it, &column, &offset)) {
      if (column == kNameColumn) {
        found |= bit;
        break;
      }
    }
  }
  sqlite3_result_int(ctx, found == wanted ? 1 : 0);
}

// Registers the full-text functions of our own on `db`; a library without
// the full-text module has none to register them with.
void addSearchFunctions(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return;
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (api != nullptr && api->iVersion >= 2) {
    api->xCreateFunction(api, "sorvane_in_name", nullptr, &inNameOfMatch, nullptr);
  }
}

// Opens `path` read-write, creating it when missing.
Result<sqlite3*> openFile(const std::string& path, Locking locking) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kOneThread, nullptr);
  if (rc != SQLITE_OK) {
    Error err = db != nullptr ? sqliteError(db, path) : Error::New(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return Fail(std::move(err));
  }
  sqlite3_busy_timeout(db, static_cast<int>(CurrentWaitOptions().Limit.count()));
  std::string setup(kSetup);
  if (locking == Locking::kAlone) setup += "; PRAGMA locking_mode=EXCLUSIVE";
  sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  addSearchFunctions(db);
  return db;
}

// `path` as an SQLite URI: the characters a URI gives a meaning escaped, so
// any name stays the name of a file.
std::string fileURI(const std::string& path) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '?' || c == '#' || byte < 0x21 || byte >= 0x7f) {
      uri += fmt::format("%{:02X}", byte);
    } else {
      uri += c;
    }
  }
  return uri;
}

// Opens `path`, a file another program made, for reading only; see
// FileKind::kForeign. The limits are set before the first statement, which
// is the first to read the file's schema.
Result<sqlite3*> openForeign(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | kOneThread, nullptr);
  if (rc != SQLITE_OK) {
    Error err = db != nullptr ? Error::New(sqlite3_errmsg(db)) : Error::New(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return Fail(std::move(err));
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestForeignText);
  sqlite3_busy_timeout(db, static_cast<int>(CurrentWaitOptions().Limit.count()));
  sqlite3_exec(db, std::string(kSetup).c_str(), nullptr, nullptr, nullptr);
  return db;
}

// Opens an existing `path` this user may not write, for reading only,
// creating nothing beside it. While no WAL lies beside it no program has it
// open, and it is read as it stands, without the locks and the
// shared-memory index that SQLite would otherwise make (with the file's own
// mode, which had left a writer who may write locked out); with a WAL it is
// read through the WAL and the index that are there.
Result<sqlite3*> openReadOnly(const std::string& path) {
  std::string uri = fileURI(path) + "?mode=ro";
  if (::access((path + "-wal").c_str(), F_OK) != 0) uri += "&immutable=1";
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | kOneThread, nullptr);
  if (rc != SQLITE_OK) {
    Error err = db != nullptr ? sqliteError(db, path) : Error::New(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return Fail(std::move(err));
  }
  sqlite3_busy_timeout(db, static_cast<int>(CurrentWaitOptions().Limit.count()));
  sqlite3_exec(db, std::string(kSetup).c_str(), nullptr, nullptr, nullptr);
  addSearchFunctions(db);
  return db;
}

// A shared-memory index this user may not write, left by a reader that
// could not write the database (SQLite makes it with the database's mode),
// would refuse every later writer. While no connection has the database
// open, and so none holds the index's liveness lock (SQLite's byte 128 of
// it), it holds nothing worth keeping: it is removed, and the next
// connection makes it anew with the database's present mode.
void dropStaleIndex(const std::string& path) {
#ifdef _WIN32
  (void)path;
#else
  const std::string shm = path + "-shm";
  if (::access(shm.c_str(), F_OK) != 0 || ::access(shm.c_str(), W_OK) == 0) return;
  const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 128;
  probe.l_len = 1;
  const bool unused = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
  ::close(fd);
  if (unused) ::unlink(shm.c_str());
#endif
}

// One prepared statement, finalized when it goes out of scope.
class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(stmt_); }

  sqlite3_stmt* get() const { return stmt_; }
  sqlite3_stmt** out() { return &stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

int bindOne(sqlite3_stmt* stmt, int index, const Param& param) {
  return std::visit(
      [&](const auto& value) -> int {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return sqlite3_bind_null(stmt, index);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(stmt, index, value);
        } else if constexpr (std::is_same_v<T, bool>) {
          return sqlite3_bind_int(stmt, index, value ? 1 : 0);
        } else if constexpr (std::is_same_v<T, NullString>) {
          if (!value.Valid) return sqlite3_bind_null(stmt, index);
          return sqlite3_bind_text64(stmt, index, value.String.data(), value.String.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
          static_assert(std::is_same_v<T, NullInt64>);
          if (!value.Valid) return sqlite3_bind_null(stmt, index);
          return sqlite3_bind_int64(stmt, index, value.Int64);
        }
      },
      param);
}

// Binds the next parameters, from `*next` on, to the placeholders of `stmt`.
errors::Result<void> bindNext(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Param>& params, size_t* next) {
  const int wanted = sqlite3_bind_parameter_count(stmt);
  if (params.size() - *next < static_cast<size_t>(wanted)) {
    return Fail(Error::New(
        fmt::format("statement has {} placeholders but only {} parameters are left", wanted, params.size() - *next)));
  }
  for (int i = 1; i <= wanted; ++i) {
    if (bindOne(stmt, i, params[(*next)++]) != SQLITE_OK) return Fail(sqliteError(db));
  }
  return {};
}

// Prepares the next statement of `*sql` and advances past it. A rest that is
// only white space or comments gives no statement.
errors::Result<void> prepareNext(sqlite3* db, std::string_view* sql, Stmt* stmt) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql->data(), static_cast<int>(sql->size()), stmt->out(), &tail) != SQLITE_OK) {
    return Fail(sqliteError(db));
  }
  sql->remove_prefix(static_cast<size_t>(tail - sql->data()));
  return {};
}

}  // namespace

Error StatementError(sqlite3* db) { return sqliteError(db); }

std::string WriteDenial(const std::string& path) {
  if (path == ":memory:" || ::access(path.c_str(), F_OK) != 0) return {};
  if (::access(path.c_str(), W_OK) != 0) return fmt::format("cannot write to {}: {}", path, std::strerror(errno));
  const std::string folder = parentOf(path);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return fmt::format("cannot write to {}: cannot make files in folder {}: {}", path, folder, std::strerror(errno));
  }
  return {};
}

// --- Row ---------------------------------------------------------------------

int Row::Width() const { return sqlite3_column_count(stmt_); }

std::string_view Row::Name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

bool Row::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::optional<std::int64_t> Row::Int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, column);
}

std::string Row::Text(int column) const {
  // The text first, then its length: asking for the length first could
  // convert the value twice.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string_view Row::View(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

NullString Row::NullText(int column) const {
  if (IsNull(column)) return NullString{};
  return NullString{Text(column), true, false};
}

// --- Connection --------------------------------------------------------------

Result<Connection> Connection::Setup(std::string path, FileKind kind) {
  if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) return Fail(Error::New(sqlite3_errstr(rc)));
  if (path.empty()) return Fail(Error::New("database path is empty"));
  return Connection(std::move(path), kind);
}

Connection::Connection(Connection&& other) noexcept
    : path_(std::move(other.path_)),
      kind_(other.kind_),
      db_(std::exchange(other.db_, nullptr)),
      wrote_(other.wrote_),
      turn_(std::move(other.turn_)),
      read_only_(std::move(other.read_only_)),
      writes_blocked_(std::move(other.writes_blocked_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    kind_ = other.kind_;
    db_ = std::exchange(other.db_, nullptr);
    wrote_ = other.wrote_;
    turn_ = std::move(other.turn_);
    read_only_ = std::move(other.read_only_);
    writes_blocked_ = std::move(other.writes_blocked_);
  }
  return *this;
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  if (db_ == nullptr) return;
  if (wrote_ && !inTransaction()) {
    // Upkeep after writes runs in transactions of its own, after the writes
    // have committed: when another writer holds the lock it is left to the
    // next writer rather than waited for, and when it finds no room on the
    // disk it is rolled back and nothing is lost.
    sqlite3_busy_timeout(db_, 0);
    // A transaction that committed left its turn here, so the upkeep runs
    // before the next writer's work and never waits for it; a write without
    // a transaction takes a turn only when one is free.
    if (!turn_) {
      if (auto free = WriteTurn::TryTake(path_)) turn_ = std::move(*free);
    }
    if (turn_) {
      // The full-text index does not merge its segments within writes; a
      // bounded merge here keeps the number of segments, and so the cost of
      // a search, from growing. It does nothing while no level is full.
      const std::string merge =
          fmt::format(R"(INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('merge', {}))", kMergePages);
      sqlite3_exec(db_, merge.c_str(), nullptr, nullptr, nullptr);
      // Without statistics the planner picks the folder flag's index for the
      // top-level listing and reads every row; optimize analyses only tables
      // this connection's queries used whose statistics are missing or
      // stale, so most writes pay nothing for it.
      const std::string optimize = fmt::format("PRAGMA analysis_limit={}; PRAGMA optimize", kAnalysisLimit);
      sqlite3_exec(db_, optimize.c_str(), nullptr, nullptr, nullptr);
    }
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
  wrote_ = false;
  turn_.reset();
}

Result<sqlite3*> Connection::handle() {
  if (db_ != nullptr) return db_;
  if (kind_ == FileKind::kForeign) {
    read_only_ = fmt::format("cannot write to {}: it is read as another program's file", path_);
    auto db = openForeign(path_);
    if (!db) return db;
    db_ = *db;
    return db_;
  }
  read_only_ = WriteDenial(path_);
  if (!read_only_.empty()) {
    auto db = openReadOnly(path_);
    if (!db) return db;
    db_ = *db;
    return db_;
  }
  dropStaleIndex(path_);
  auto db = openFile(path_, Locking::kShared);
  if (!db) return db;
  // The first connection to a file in WAL mode makes the shared-memory index
  // beside it, and on a full disk finds no room for it: every command, even
  // one that only reads, would fail. The first read happens here, and when
  // it finds no room the connection works alone, with the index in its own
  // memory. It then holds the file's lock until it closes; other programs
  // wait for it as they wait for a writer. Any other failure is left for the
  // first statement to report.
  if (sqlite3_exec(*db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK && diskFull(*db, path_)) {
    sqlite3_close_v2(*db);
    db = openFile(path_, Locking::kAlone);
    if (!db) return db;
  }
  db_ = *db;
  return db_;
}

std::int64_t Connection::totalChanges() const { return db_ == nullptr ? 0 : sqlite3_total_changes64(db_); }

bool Connection::inTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

Result<void> Connection::run(std::string_view sql, const std::vector<Param>& params) {
  auto db = handle();
  if (!db) return Fail(db.error());
  size_t next = 0;
  while (!sql.empty()) {
    Stmt stmt;
    if (auto prepared = prepareNext(*db, &sql, &stmt); !prepared) return prepared;
    if (stmt.get() == nullptr) continue;
    if (auto bound = bindNext(*db, stmt.get(), params, &next); !bound) return bound;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return Fail(sqliteError(*db));
  }
  if (next != params.size()) {
    return Fail(Error::New(fmt::format("{} parameters given for {} placeholders", params.size(), next)));
  }
  return {};
}

Result<void> Connection::rows(std::string_view sql, const std::vector<Param>& params, const RowFn& each) {
  auto db = handle();
  if (!db) return Fail(db.error());
  Stmt stmt;
  while (stmt.get() == nullptr) {
    if (sql.empty()) return Fail(Error::New("query has no statement"));
    if (auto prepared = prepareNext(*db, &sql, &stmt); !prepared) return prepared;
  }
  size_t next = 0;
  if (auto bound = bindNext(*db, stmt.get(), params, &next); !bound) return bound;
  if (next != params.size()) {
    return Fail(Error::New(fmt::format("{} parameters given for {} placeholders", params.size(), next)));
  }
  const Row row(stmt.get());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (!each(row)) return {};
  }
  if (rc != SQLITE_DONE) return Fail(sqliteError(*db));
  return {};
}

Result<void> Connection::Exec(std::string_view sql, const std::vector<Param>& params) {
  const std::int64_t before = totalChanges();
  auto done = run(sql, params);
  // Outside a transaction each statement that changed rows has committed.
  if (done && !inTransaction() && totalChanges() != before) wrote_ = true;
  return done;
}

Result<void> Connection::Query(std::string_view sql, const std::vector<Param>& params, const RowFn& each) {
  const std::int64_t before = totalChanges();
  auto done = rows(sql, params, each);
  if (done && !inTransaction() && totalChanges() != before) wrote_ = true;
  return done;
}

// --- OpenTransaction ---------------------------------------------------------

Result<OpenTransaction> OpenTransaction::Begin(Connection& conn, Access access) {
  if (access == Access::kRead) {
    if (auto begun = conn.run("BEGIN", {}); !begun) return Fail(begun.error());
    return OpenTransaction(conn, conn.totalChanges(), WriteTurn());
  }
  auto db = conn.handle();
  if (!db) return Fail(db.error());
  if (!conn.read_only_.empty()) return Fail(Error(ErrReadOnly, conn.read_only_));
  if (conn.writes_blocked_) return Fail(*conn.writes_blocked_);
  // A connection that committed before still holds its turn for the upkeep
  // after it; waiting for another would wait for itself.
  WriteTurn turn;
  if (conn.turn_) {
    turn = std::move(*conn.turn_);
    conn.turn_.reset();
  } else {
    auto taken = WriteTurn::Take(conn.Path(), CurrentWaitOptions());
    if (!taken) return Fail(taken.error());
    turn = std::move(*taken);
  }
  // In its turn a writer meets SQLite's lock only where a program that
  // takes no turns holds it, and waits for it as any statement does.
  if (auto begun = conn.run("BEGIN IMMEDIATE", {}); !begun) return Fail(begun.error());
  return OpenTransaction(conn, conn.totalChanges(), std::move(turn));
}

OpenTransaction::OpenTransaction(OpenTransaction&& other) noexcept
    : conn_(other.conn_),
      changes_at_begin_(other.changes_at_begin_),
      turn_(std::move(other.turn_)),
      open_(std::exchange(other.open_, false)) {}

// Rollback reports its failures as values; only running out of memory could
// throw here, and ending the process then is right.
OpenTransaction::~OpenTransaction() { (void)Rollback(); }  // NOLINT(bugprone-exception-escape)

Result<void> OpenTransaction::Exec(std::string_view sql, const std::vector<Param>& params) {
  return conn_->run(sql, params);
}

Result<void> OpenTransaction::Query(std::string_view sql, const std::vector<Param>& params, const RowFn& each) {
  return conn_->rows(sql, params, each);
}

Result<void> OpenTransaction::Commit() {
  open_ = false;
  auto committed = conn_->run("COMMIT", {});
  if (!committed) {
    // SQLite keeps the transaction open after a failed COMMIT.
    if (conn_->inTransaction()) (void)conn_->run("ROLLBACK", {});
    turn_.Release();
    return committed;
  }
  if (conn_->totalChanges() != changes_at_begin_) {
    conn_->wrote_ = true;
    // The connection's upkeep after the writes runs in this turn.
    conn_->turn_ = std::move(turn_);
  }
  turn_.Release();
  return {};
}

Result<void> OpenTransaction::Rollback() {
  if (!open_) return {};
  open_ = false;
  // A failed statement may already have ended the transaction (SQLite rolls
  // back on some errors by itself); ROLLBACK would then fail for nothing.
  if (!conn_->inTransaction()) {
    turn_.Release();
    return {};
  }
  auto rolled_back = conn_->run("ROLLBACK", {});
  turn_.Release();
  return rolled_back;
}

}  // namespace sorvane::db
