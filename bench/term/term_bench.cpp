/*
 * Benchmarks of the terminal text helpers, all fed one mixed string: display width, wrapping at 22
 * columns, a bordered padded box, and a bookmark card table at two console widths. kMixed combines
 * an emoji, wide CJK characters, an ANSI bold escape and a URL, so each measured call meets every
 * kind of input at once. Every result goes through DoNotOptimize so the call is not dropped as
 * dead code.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "term/style.hpp"
#include "term/table.hpp"
#include "term/width.hpp"

namespace sorvane::term {
namespace {

const std::string kMixed =
    "📖 Sorvane — a local-first bookmarks manager 中文 \x1b[1mbold\x1b[0m https://example.org/path?q=1";

void BM_Width(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Width(kMixed));
  // Throughput counts bytes of UTF-8 in kMixed, not terminal columns, so an emoji adds four bytes
  // to each iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMixed.size()));
}
BENCHMARK(BM_Width);

void BM_Wrap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Wrap(kMixed, 22));
}
BENCHMARK(BM_Wrap);

void BM_SuccessBox(benchmark::State& state) {
  const Style box = Style().Border(kRoundedBorder).Padding(0, 1).Bold().Foreground(2);
  for (auto _ : state) benchmark::DoNotOptimize(box.Render("Added in 3ms", ColorProfile::kANSI));
}
BENCHMARK(BM_SuccessBox);

// One bookmark card as the command line draws it; the argument is the
// console width (0: no console).
void BM_BookCard(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const Style label = Style().Bold().Padding(0, 1).Width(16);
  const Style value = Style().Padding(0, 1).Width(width - 16);
  for (auto _ : state) {
    Table table;
    // The lambda captures label and value by reference from outside the loop; column 0 gets the
    // label style and every other column the value style.
    table.BorderRow(true).Width(width).CellStyle([&](int, int column) { return column == 0 ? label : value; });
    table.Row({"📖", "42"})
        .Row({"Name", "Sorvane, a local-first bookmarks manager"})
        .Row({"URL", "https://example.org/some/rather/long/path/to/a/page?with=query&and=more"})
        .Row({"Description", "A page worth keeping, with a description long enough to wrap twice or more."})
        .Row({"Folder", "Reading"})
        .Row({"Tags", "c++, terminal, tools"});
    benchmark::DoNotOptimize(table.Render(ColorProfile::kANSI));
  }
}
// Run once with no console (0) and once at 80 columns.
BENCHMARK(BM_BookCard)->Arg(0)->Arg(80);

}  // namespace
}  // namespace sorvane::term
