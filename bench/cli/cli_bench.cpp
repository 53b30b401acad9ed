// In-process costs of one command line: building the parser and parsing,
// and printing a page of results in each format. The whole-process
// comparison with the floor is bench/whole_process.sh.

#include <benchmark/benchmark.h>

#include "cli/format.hpp"
#include "cli/parser.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {
namespace {

void BM_ParseAndRunVersion(benchmark::State& state) {
  const std::vector<std::string> args{"sorvane", "version"};
  for (auto _ : state) {
    sys::StringWriter out, err;
    Context ctx;
    ctx.Writer = &out;
    ctx.Now = [] { return std::chrono::nanoseconds(0); };
    benchmark::DoNotOptimize(Execute(args, ctx, err));
  }
}
BENCHMARK(BM_ParseAndRunVersion);

// A parse that ends in an error, after the largest sub-tree is built.
void BM_ParseListFlags(benchmark::State& state) {
  const std::vector<std::string> args{"sorvane", "--db",    "x.db", "list",    "all", "--tag",
                                      "a,b",     "--order", "name", "--first", "ten"};
  for (auto _ : state) {
    sys::StringWriter out, err;
    Context ctx;
    ctx.Writer = &out;
    benchmark::DoNotOptimize(Execute(args, ctx, err));
  }
}
BENCHMARK(BM_ParseListFlags);

std::vector<Book> page(size_t count) {
  std::vector<Book> books;
  for (size_t i = 0; i < count; ++i) {
    books.push_back(Book{.ID = "0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f" + std::to_string(i % 10),
                         .URL = "https://example.org/articles/" + std::to_string(i) + "?ref=feed&lang=en",
                         .Name = "An article about birding, number " + std::to_string(i),
                         .Description = std::nullopt,
                         .ParentID = "f1",
                         .ParentName = "Reading list",
                         .Tags = {"birding", "nature", "weekend"},
                         .Order = "V"});
  }
  return books;
}

// The argument is the number of books (250: a tag shared by 250 bookmarks).
void BM_FormatBooks(benchmark::State& state, std::string_view formatter, int width) {
  const auto books = page(static_cast<size_t>(state.range(0)));
  const Screen screen{term::ColorProfile::kNone, [width] { return width; }};
  for (auto _ : state) {
    sys::StringWriter out;
    formatBookResults(out, Formatter(formatter), books, screen);
    benchmark::DoNotOptimize(out.Text().data());
  }
}
BENCHMARK_CAPTURE(BM_FormatBooks, json, kJSON, 0)->Arg(20)->Arg(250);
BENCHMARK_CAPTURE(BM_FormatBooks, pretty_no_console, kPretty, 0)->Arg(20)->Arg(250);
BENCHMARK_CAPTURE(BM_FormatBooks, pretty_console_100, kPretty, 100)->Arg(20)->Arg(250);

}  // namespace
}  // namespace sorvane::cli
