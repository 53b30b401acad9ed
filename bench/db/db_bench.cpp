// The storage layer's units of work on realistic databases of 10,000 and
// 100,000 bookmarks. How to run them: bench/db/README.md.
//
// Every case runs a whole unit of work as the core API does (open the file,
// the two pragmas, the version read, the statements, commit, close), so
// BM_Frame is the floor the others stand on. The generated files have the
// first schema; each is opened once, which brings it up to date and gathers
// statistics, and the cases work on copies of that. Cases with a "stats"
// argument run once with the statistics deleted (0: the plans must not
// depend on them) and once after a writing connection has closed (1: as the
// program keeps them). Cases with a "form" argument run the statement as the
// system writes it (0) and in the form it replaced (1), to show the
// difference.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <time.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "db/db.hpp"
#include "db/migrate.hpp"
#include "db/statements.hpp"

namespace {

namespace fs = std::filesystem;
using sorvane::config::Config;
using sorvane::db::BookDTO;
using sorvane::db::GetBooksArgs;
using sorvane::db::NullString;
using sorvane::db::Result;
using sorvane::db::Transaction;
using sorvane::null::From;

template <class T>
T orDie(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().Message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::string env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? "" : value;
}

fs::path workDir() {
  if (auto dir = env("BENCH_WORK"); !dir.empty()) return dir;
  return fs::path(env("HOME")) / ".cache" / "sorvane-bench";
}

// The generated dataset of `n` bookmarks: $SORVANE_BENCH_DB_<n> when set,
// else books-<n>.db in the work folder, generated there when missing.
fs::path source(std::int64_t n) {
  if (auto given = env("SORVANE_BENCH_DB_" + std::to_string(n)); !given.empty()) return given;
  const fs::path path = workDir() / ("books-" + std::to_string(n) + ".db");
  if (fs::exists(path)) return path;
  fs::create_directories(workDir());
  std::string generator = env("SORVANE_GEN_DATASET");
  if (generator.empty()) generator = SORVANE_GEN_DATASET;
  const std::string command = "python3 '" + generator + "' " + std::to_string(n) + " '" + path.string() + "'";
  if (std::system(command.c_str()) != 0 || !fs::exists(path)) throw std::runtime_error("failed: " + command);
  return path;
}

// Copies of the datasets that the cases may change, removed at exit.
class Scratch {
 public:
  Scratch() : dir_(workDir() / ("run-" + std::to_string(::getpid()))) { fs::create_directories(dir_); }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // A copy of the generated file exactly as it was made.
  fs::path Generated(std::int64_t n, const std::string& name) const { return copyOf(source(n), n, name); }

  // A copy of the generated file after one connection has opened it, so
  // the schema is up to date: a file made by an older schema is upgraded
  // once here, not in every case that copies it.
  fs::path Copy(std::int64_t n, const std::string& name) const {
    const fs::path opened = dir_ / (std::to_string(n) + "-opened.db");
    if (!fs::exists(opened)) {
      const fs::path fresh = copyOf(source(n), n, "opening");
      orDie(sorvane::db::connectDB(From(fresh.string()), "")).Close();
      fs::rename(fresh, opened);
    }
    return copyOf(opened, n, name);
  }

 private:
  fs::path copyOf(const fs::path& from, std::int64_t n, const std::string& name) const {
    const fs::path copy = dir_ / (std::to_string(n) + "-" + name + ".db");
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix);
    fs::copy_file(from, copy);
    return copy;
  }

  fs::path dir_;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

NullString option(const fs::path& path) { return From(path.string()); }

std::vector<std::string> texts(const fs::path& path, const std::string& sql) {
  return orDie(sorvane::db::QueryWithDB<std::vector<std::string>>(
      option(path), Config{}, [&](Transaction& tx) -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        auto done = tx.Query(sql, {}, [&](const sorvane::db::Row& row) {
          out.push_back(row.Text(0));
          return true;
        });
        if (!done) return sorvane::errors::Fail(done.error());
        return out;
      }));
}

// Adds a bookmark as the core API does: the next key among its siblings,
// the insert, and the row read back with its parent's name and tags.
Result<BookDTO> addBook(Transaction& tx, const std::string& folder) {
  auto last = sorvane::db::MaxOrder(tx, From(folder));
  if (!last) return sorvane::errors::Fail(last.error());
  auto id = sorvane::db::AddBook(tx, "https://example.com/bench", "bench", *last + "V", NullString{}, From(folder));
  if (!id) return sorvane::errors::Fail(id.error());
  GetBooksArgs args;
  args.ID = *id;
  args.Order = sorvane::db::Order::kManual;
  args.Direction = sorvane::db::Direction::kAsc;
  auto books = sorvane::db::GetBooks(tx, args);
  if (!books) return sorvane::errors::Fail(books.error());
  return books->at(0);
}

struct Dataset {
  fs::path path;
  std::string folder;    // the folder with the most children
  std::string middle;    // the row in the middle of the manual order
  std::string bookmark;  // a bookmark to update
  std::string other;     // a folder to move it to and back from
};

// Deletes the planner statistics of the file at `path`.
void dropStatistics(const fs::path& path) {
  orDie(sorvane::db::ExecWithTransaction(option(path), Config{},
                                         [](Transaction& tx) { return tx.Exec("DELETE FROM sqlite_stat1", {}); }));
}

// A private copy of the dataset; with `analysed`, after one unit of work
// that wrote, so the planner statistics are those the program keeps;
// without, with none.
const Dataset& dataset(std::int64_t n, bool analysed, const std::string& purpose = "read") {
  static std::map<std::tuple<std::int64_t, bool, std::string>, Dataset> cache;
  const auto key = std::make_tuple(n, analysed, purpose);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  Dataset d;
  d.path = scratch().Copy(n, purpose + (analysed ? "-stats" : "-nostats"));
  d.folder = texts(d.path,
                   "SELECT parent_id FROM bookmarks WHERE parent_id IS NOT NULL GROUP BY parent_id "
                   "ORDER BY COUNT(*) DESC, parent_id LIMIT 1")
                 .at(0);
  d.middle = texts(d.path,
                   "SELECT id FROM bookmarks ORDER BY \"order\", id LIMIT 1 OFFSET (SELECT COUNT(*) / 2 FROM "
                   "bookmarks)")
                 .at(0);
  d.bookmark = texts(d.path,
                     "SELECT id FROM bookmarks WHERE is_folder = 0 ORDER BY rowid LIMIT 1 OFFSET "
                     "(SELECT COUNT(*) / 2 FROM bookmarks)")
                   .at(0);
  d.other = texts(d.path,
                  "SELECT id FROM bookmarks WHERE is_folder = 1 AND id <> (SELECT parent_id FROM bookmarks WHERE id = "
                  "'" +
                      d.bookmark + "') ORDER BY rowid LIMIT 1")
                .at(0);
  if (!analysed) dropStatistics(d.path);
  if (analysed) {
    orDie(sorvane::db::ExecWithTransaction(option(d.path), Config{}, [&](Transaction& tx) -> Result<void> {
      auto added = addBook(tx, d.folder);
      if (!added) return sorvane::errors::Fail(added.error());
      return sorvane::db::RemoveBook(tx, added->ID);
    }));
  }
  return cache.emplace(key, std::move(d)).first->second;
}

void list(benchmark::State& state, const Dataset& d, const GetBooksArgs& args) {
  size_t rows = 0;
  for (auto _ : state) {
    auto books = orDie(sorvane::db::QueryWithDB<std::vector<BookDTO>>(
        option(d.path), Config{}, [&](Transaction& tx) { return sorvane::db::GetBooks(tx, args); }));
    rows = books.size();
    benchmark::DoNotOptimize(books);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

GetBooksArgs manual(std::int64_t first = 0) {
  GetBooksArgs args;
  args.Order = sorvane::db::Order::kManual;
  args.Direction = sorvane::db::Direction::kAsc;
  if (first > 0) args.First = From(first);
  return args;
}

void BM_Frame(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true);
  for (auto _ : state) {
    orDie(sorvane::db::QueryWithDB<int>(option(d.path), Config{}, [](Transaction&) -> Result<int> { return 0; }));
  }
}

void BM_TopLevelPage(benchmark::State& state) {
  GetBooksArgs args = manual(20);
  args.IncludeBookmarks = true;
  args.ParentID = NullString{"", false, true};
  list(state, dataset(state.range(0), state.range(1) != 0), args);
}

void BM_FolderChildren(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), state.range(1) != 0);
  GetBooksArgs args = manual();
  args.ParentID = From(d.folder);
  list(state, d, args);
}

void BM_TagFilter(benchmark::State& state) {
  GetBooksArgs args = manual(20);
  args.Tags = {"birding"};
  list(state, dataset(state.range(0), state.range(1) != 0), args);
}

// Every row at every level, with no limit: what reading rows into records
// costs once the statement has found them.
void BM_ListAll(benchmark::State& state) { list(state, dataset(state.range(0), true), manual()); }

// Runs the listing's statement as text; with `before`, `from` is replaced
// by `to` first, giving the form a change replaced, for comparison. Rows are
// counted, not read into records, in both forms.
void listText(benchmark::State& state, const Dataset& d, const GetBooksArgs& args, bool before, const std::string& from,
              const std::string& to) {
  auto built = orDie(orDie(sorvane::db::getBooksStatement(args)).Build());
  if (before) {
    const auto at = built.sql.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the statement: " + from);
    built.sql.replace(at, from.size(), to);
  }
  size_t rows = 0;
  for (auto _ : state) {
    rows = orDie(sorvane::db::QueryWithDB<size_t>(option(d.path), Config{}, [&](Transaction& tx) -> Result<size_t> {
      size_t found = 0;
      auto done = tx.Query(built.sql, built.params, [&](const sorvane::db::Row&) {
        ++found;
        return true;
      });
      if (!done) return sorvane::errors::Fail(done.error());
      return found;
    }));
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The id as second sort key (form 0) against the order column alone (form
// 1). Order keys repeat across folders (every folder's first child has the
// same key), so with the id SQLite must read and sort a whole run of equal
// keys before it can stop.
const std::string kTieKey = ",\"child\".\"id\" ASC";

void BM_FirstPageAllLevels(benchmark::State& state) {
  listText(state, dataset(state.range(0), true), manual(20), state.range(1) == 1, kTieKey, "");
}

void BM_PageFromTheMiddle(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true);
  GetBooksArgs args = manual(20);
  args.After = From(d.middle);
  listText(state, d, args, state.range(1) == 1, kTieKey, "");
}

// A first page of 25 by name, as the popup asks for it, for a text in 250
// bookmarks ("kestrel"; "kes" in a few more), in thousands ("python",
// "github.com"), in none ("zzqx"), and of two characters, common ("ke") and
// in nothing ("qj"). Texts found often are looked for in a window at the
// start of the order, the others through the trigram index or, below three
// characters, by testing every row and sorting the matches.
const std::vector<std::string> kSearchTexts = {"kes", "kestrel", "python", "github.com", "zzqx", "ke", "qj"};

void BM_Search(benchmark::State& state) {
  GetBooksArgs args;
  args.IncludeBookmarks = true;
  args.IncludeFolders = true;
  args.Order = sorvane::db::Order::kName;
  args.Direction = sorvane::db::Direction::kAsc;
  args.First = From(std::int64_t{25});
  args.Query = From(kSearchTexts.at(static_cast<size_t>(state.range(1))));
  state.SetLabel(args.Query.String);
  list(state, dataset(state.range(0), true), args);
}

// Whether a busy site's home page is saved: "https://github.com/" is part
// of ten thousand addresses at 100k. By the index of addresses (0), and as
// the extension asked before, the first page of 200 rows of a search for
// the address without its scheme (1), after which it still had to read on.
void BM_FindURL(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true);
  GetBooksArgs search;
  search.IncludeBookmarks = true;
  search.IncludeFolders = true;
  search.Order = sorvane::db::Order::kName;
  search.Direction = sorvane::db::Direction::kAsc;
  search.First = From(std::int64_t{200});
  search.Query = From(std::string("github.com/"));
  const std::vector<std::string> spellings = {"https://github.com/", "https://github.com"};
  size_t rows = 0;
  for (auto _ : state) {
    auto books = orDie(sorvane::db::QueryWithDB<std::vector<BookDTO>>(option(d.path), Config{}, [&](Transaction& tx) {
      return state.range(1) == 0 ? sorvane::db::GetBooksByURL(tx, spellings) : sorvane::db::GetBooks(tx, search);
    }));
    rows = books.size();
    benchmark::DoNotOptimize(books);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Add(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true, "write");
  for (auto _ : state) {
    orDie(sorvane::db::QueryWithTransaction<BookDTO>(option(d.path), Config{},
                                                     [&](Transaction& tx) { return addBook(tx, d.folder); }));
  }
}

void BM_Update(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true, "write");
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    orDie(sorvane::db::ExecWithTransaction(option(d.path), Config{}, [&](Transaction& tx) {
      return sorvane::db::UpdateBook(tx, d.bookmark, {.Name = From(flip ? "renamed" : "named again")});
    }));
  }
}

void BM_Remove(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true, "write");
  for (auto _ : state) {
    state.PauseTiming();
    const BookDTO added = orDie(sorvane::db::QueryWithTransaction<BookDTO>(
        option(d.path), Config{}, [&](Transaction& tx) { return addBook(tx, d.folder); }));
    state.ResumeTiming();
    orDie(sorvane::db::ExecWithTransaction(option(d.path), Config{},
                                           [&](Transaction& tx) { return sorvane::db::RemoveBook(tx, added.ID); }));
  }
}

void BM_Move(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true, "write");
  const std::string home = texts(d.path, "SELECT parent_id FROM bookmarks WHERE id = '" + d.bookmark + "'").at(0);
  bool away = false;
  for (auto _ : state) {
    away = !away;
    const std::string& to = away ? d.other : home;
    orDie(sorvane::db::ExecWithTransaction(option(d.path), Config{}, [&](Transaction& tx) -> Result<void> {
      auto last = sorvane::db::MaxOrder(tx, From(to));
      if (!last) return sorvane::errors::Fail(last.error());
      return sorvane::db::UpdateBook(tx, d.bookmark, {.ParentID = From(to), .Order = *last + "V"});
    }));
  }
}

std::vector<std::string> splitTags(const std::string& text) {
  std::vector<std::string> tags;
  for (size_t start = 0; !text.empty();) {
    const size_t comma = text.find(',', start);
    tags.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return tags;
}

// The processor time this process has used so far.
double processSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Removes a folder with everything in it as the core API does: the subtree,
// each bookmark's tag links, all rows in one statement, then each
// bookmark's tags that nothing uses any more.
Result<void> removeFolder(Transaction& tx, const std::string& id) {
  auto rows = sorvane::db::GetParentAndChildren(tx, id);
  if (!rows) return sorvane::errors::Fail(rows.error());
  for (const BookDTO& row : *rows) {
    if (row.IsFolder) continue;
    if (auto done = sorvane::db::UnlinkTags(tx, row.ID, splitTags(row.Tags)); !done) return done;
  }
  if (auto done = sorvane::db::RemoveTree(tx, id); !done) return done;
  for (const BookDTO& row : *rows) {
    if (row.IsFolder) continue;
    if (auto done = sorvane::db::CleanOrphanedTags(tx, splitTags(row.Tags)); !done) return done;
  }
  return {};
}

// Removing the folder whose subtree is closest to 583 items (a folder of
// that size at 100,000 bookmarks), on a fresh copy each time; the copy is
// not timed.
void BM_RemoveFolder(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const fs::path probe = dataset(n, true).path;
  const std::string subtrees =
      "WITH RECURSIVE sub(id, root) AS (SELECT id, id FROM bookmarks WHERE is_folder = 1 UNION ALL SELECT b.id, "
      "sub.root FROM bookmarks AS b JOIN sub ON b.parent_id = sub.id) SELECT {} FROM sub GROUP BY root ORDER BY "
      "ABS(COUNT(*) - 1 - 583), root LIMIT 1";
  const std::string folder = texts(probe, fmt::format(fmt::runtime(subtrees), "root")).at(0);
  state.counters["items"] = std::stod(texts(probe, fmt::format(fmt::runtime(subtrees), "COUNT(*) - 1")).at(0));
  double cpu = 0;
  for (auto _ : state) {
    const fs::path copy = scratch().Copy(n, "remove-folder");
    const double cpu_start = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    orDie(sorvane::db::ExecWithTransaction(option(copy), Config{},
                                           [&](Transaction& tx) { return removeFolder(tx, folder); }));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += processSeconds() - cpu_start;
  }
  // The processor time of the timed part alone; the rest of its time is
  // spent waiting for the disk (and, on a busy machine, for a processor).
  state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(state.iterations());
}

// The first connection to a file made by an older schema brings it up to
// date; this is that one-time cost. The copy is not timed.
void BM_Upgrade(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    const fs::path copy = scratch().Generated(n, "upgrade");
    const auto start = std::chrono::steady_clock::now();
    orDie(sorvane::db::connectDB(option(copy), "")).Close();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// What PRAGMA optimize adds to a writing unit of work once statistics exist:
// only the pragma is timed, on a connection that has just added a bookmark.
void BM_OptimizeAfterWrite(benchmark::State& state) {
  const Dataset& d = dataset(state.range(0), true, "write");
  for (auto _ : state) {
    auto conn = orDie(sorvane::db::connectDB(option(d.path), ""));
    auto tx = orDie(sorvane::db::OpenTransaction::Begin(conn, sorvane::db::Access::kWrite));
    orDie(addBook(tx, d.folder));
    orDie(tx.Commit());
    const auto start = std::chrono::steady_clock::now();
    orDie(conn.Exec("PRAGMA optimize", {}));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    conn.Close();
  }
}

// The first writing unit of work on a file without statistics: its PRAGMA
// optimize analyses the tables once. The copy of the file is not timed.
void BM_FirstWriteWithoutStats(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::string folder = dataset(n, false).folder;
  for (auto _ : state) {
    const fs::path copy = scratch().Copy(n, "first-write");
    dropStatistics(copy);
    const auto start = std::chrono::steady_clock::now();
    orDie(sorvane::db::QueryWithTransaction<BookDTO>(option(copy), Config{},
                                                     [&](Transaction& tx) { return addBook(tx, folder); }));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

const std::vector<std::int64_t> kSizes = {10000, 100000};

BENCHMARK(BM_Frame)->ArgNames({"n"})->ArgsProduct({kSizes})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopLevelPage)->ArgNames({"n", "stats"})->ArgsProduct({kSizes, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderChildren)->ArgNames({"n", "stats"})->ArgsProduct({kSizes, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagFilter)->ArgNames({"n", "stats"})->ArgsProduct({kSizes, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAll)->ArgNames({"n"})->ArgsProduct({kSizes})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageAllLevels)->ArgNames({"n", "form"})->ArgsProduct({kSizes, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFromTheMiddle)->ArgNames({"n", "form"})->ArgsProduct({kSizes, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)
    ->ArgNames({"n", "text"})
    ->ArgsProduct({kSizes, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindURL)->ArgNames({"n", "form"})->ArgsProduct({kSizes, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add)->ArgNames({"n"})->ArgsProduct({kSizes})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->ArgNames({"n"})->ArgsProduct({kSizes})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove)->ArgNames({"n"})->ArgsProduct({kSizes})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Move)->ArgNames({"n"})->ArgsProduct({kSizes})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveFolder)
    ->ArgNames({"n"})
    ->ArgsProduct({kSizes})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upgrade)
    ->ArgNames({"n"})
    ->ArgsProduct({kSizes})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
// A fixed count: only the pragma is timed, so a time budget would add
// tens of thousands of bookmarks.
BENCHMARK(BM_OptimizeAfterWrite)
    ->ArgNames({"n"})
    ->ArgsProduct({kSizes})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstWriteWithoutStats)
    ->ArgNames({"n"})
    ->ArgsProduct({kSizes})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
