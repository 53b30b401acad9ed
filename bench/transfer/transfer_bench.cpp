// Import and export of large collections: 10,000 and 100,000 bookmarks in
// folders of 20 (500 and 5,000 folders, in 50 top-level folders), from the
// bookmark HTML and from Chromium's Bookmarks file, and the export of what
// was imported. Each import goes into a new, empty database; reading the
// file is part of the time, making the file is not. How to run them:
// bench/transfer/README.md.
//
// Counters: per_item is the time of one bookmark; file_MB the size of the
// file read or written; max_rss_MB the process's peak memory so far (run one
// case alone to see that case's own peak).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/transfer.hpp"
#include "transfer/read.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sorvane;

constexpr int kPerFolder = 20;
constexpr int kTopFolders = 50;

template <class T>
T orDie(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().Message());
  return std::move(*result);
}

// A folder of scratch files, removed at exit; the configuration lives there
// too, so the user's own is never read.
class Scratch {
 public:
  Scratch() {
    const char* work = std::getenv("BENCH_WORK");
    dir_ = fs::path(work != nullptr ? work : fs::temp_directory_path().string()) /
           ("sorvane-transfer-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("SNAP_USER_COMMON", dir_.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

std::string bookmarkName(int i) { return fmt::format("Bookmark number {} about kestrels & gardens", i); }
std::string bookmarkURL(int i) { return fmt::format("https://example.com/articles/{:06}/a-reasonably-long-path", i); }

// The bookmark HTML of `n` bookmarks, written once per size.
std::string htmlFile(int n) {
  const std::string path = scratch().File(fmt::format("bookmarks-{}.html", n));
  if (fs::exists(path)) return path;
  std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  const int folders = n / kPerFolder;
  for (int top = 0; top < kTopFolders; ++top) {
    out += fmt::format("    <DT><H3 ADD_DATE=\"1700000000\">Top {}</H3>\n    <DL><p>\n", top);
    for (int f = top; f < folders; f += kTopFolders) {
      out += fmt::format("        <DT><H3 ADD_DATE=\"1700000000\">Folder {}</H3>\n        <DL><p>\n", f);
      for (int i = f * kPerFolder; i < (f + 1) * kPerFolder; ++i) {
        out +=
            fmt::format("            <DT><A HREF=\"{}\" ADD_DATE=\"1700000{:03}\"{}>{}</A>\n", bookmarkURL(i), i % 1000,
                        i % 4 == 0 ? " TAGS=\"garden,bird-" + std::to_string(i % 50) + "\"" : "", bookmarkName(i));
        if (i % 10 == 0) out += "            <DD>A description long enough to look like one somebody wrote.\n";
      }
      out += "        </DL><p>\n";
    }
    out += "    </DL><p>\n";
  }
  out += "</DL><p>\n";
  std::ofstream(path) << out;
  return path;
}

// Chromium's Bookmarks file of `n` bookmarks, written once per size.
std::string chromiumFile(int n) {
  const std::string path = scratch().File(fmt::format("Bookmarks-{}", n));
  if (fs::exists(path)) return path;
  const auto url = [](int i) {
    return fmt::format(
        "{{\"date_added\": \"13345678901234567\", \"date_last_used\": \"0\", \"guid\": "
        "\"7f1c0000-0000-4000-8000-{:012}\", \"id\": \"{}\", \"meta_info\": {{\"power_bookmark_meta\": \"\"}}, "
        "\"name\": \"{}\", \"type\": \"url\", \"url\": \"{}\"}}",
        i, i + 100, bookmarkName(i), bookmarkURL(i));
  };
  const auto folder = [](const std::string& name, const std::string& children) {
    return fmt::format(
        "{{\"children\": [{}], \"date_added\": \"13345678900000000\", \"date_modified\": \"13345678999000000\", "
        "\"guid\": \"00000000-0000-4000-8000-000000000000\", \"id\": \"1\", \"name\": \"{}\", \"type\": \"folder\"}}",
        children, name);
  };
  const int folders = n / kPerFolder;
  std::string tops;
  for (int top = 0; top < kTopFolders; ++top) {
    std::string subfolders;
    for (int f = top; f < folders; f += kTopFolders) {
      std::string links;
      for (int i = f * kPerFolder; i < (f + 1) * kPerFolder; ++i) links += (links.empty() ? "" : ",\n") + url(i);
      subfolders += (subfolders.empty() ? "" : ",\n") + folder(fmt::format("Folder {}", f), links);
    }
    tops += (tops.empty() ? "" : ",\n") + folder(fmt::format("Top {}", top), subfolders);
  }
  std::ofstream(path) << fmt::format(
      "{{\"checksum\": \"0\", \"roots\": {{\"bookmark_bar\": {}, \"other\": {}, \"synced\": {}}}, \"version\": 1}}\n",
      folder("Bookmarks bar", tops), folder("Other bookmarks", ""), folder("Mobile bookmarks", ""));
  return path;
}

double megabytes(const std::string& path) { return static_cast<double>(fs::file_size(path)) / (1 << 20); }

double maxRSS() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

void counters(benchmark::State& state, const std::string& file) {
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["file_MB"] = megabytes(file);
  state.counters["max_rss_MB"] = maxRSS();
}

// Imports `file` into a new database each time.
void importEach(benchmark::State& state, const std::string& file) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = scratch().File(fmt::format("import-{}-{}.db", state.range(0), run++));
    state.ResumeTiming();
    const auto report = orDie(ImportBookmarks(file, DefaultImportOptions().WithDB(db)));
    state.PauseTiming();
    if (report.Bookmarks != state.range(0)) throw std::runtime_error("not every bookmark was imported");
    fs::remove(db);
    fs::remove(db + "-wal");
    fs::remove(db + "-shm");
    state.ResumeTiming();
  }
  counters(state, file);
}

void BM_ImportHTML(benchmark::State& state) { importEach(state, htmlFile(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ImportHTML)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportChromium(benchmark::State& state) { importEach(state, chromiumFile(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ImportChromium)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reading alone, to tell the parser's share from the database's.
void BM_ReadHTML(benchmark::State& state) {
  const std::string file = htmlFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(orDie(transfer::ReadFile(file)));
  counters(state, file);
}
BENCHMARK(BM_ReadHTML)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadChromium(benchmark::State& state) {
  const std::string file = chromiumFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(orDie(transfer::ReadFile(file)));
  counters(state, file);
}
BENCHMARK(BM_ReadChromium)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Export of a database made by importing the HTML file once.
void exportEach(benchmark::State& state, ExportFormat format) {
  const std::string db = scratch().File(fmt::format("export-{}.db", state.range(0)));
  if (!fs::exists(db))
    orDie(ImportBookmarks(htmlFile(static_cast<int>(state.range(0))), DefaultImportOptions().WithDB(db)));
  const std::string out = scratch().File("export.out");
  for (auto _ : state) {
    const auto exported = orDie(ExportBookmarks(DefaultExportOptions().WithDB(db).WithFormat(format)));
    std::ofstream(out) << exported.Text;
  }
  counters(state, out);
}

void BM_ExportHTML(benchmark::State& state) { exportEach(state, ExportFormat::kHTML); }
BENCHMARK(BM_ExportHTML)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportJSON(benchmark::State& state) { exportEach(state, ExportFormat::kJSON); }
BENCHMARK(BM_ExportJSON)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
