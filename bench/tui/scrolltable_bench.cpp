/*
 * Benchmarks of ScrolltableModel<Book> holding 100 or 100,000 generated bookmarks at 120 by 40
 * cells: reloading rows, copying the model, drawing it, and a down key handled as copy, move and
 * draw. loaded builds the four-column books table, sizes it and fills it, and each benchmark
 * starts from its result. Comparing the two row counts shows which operations grow with the number
 * of rows.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/sorvane.hpp"
#include "tui/controls/scrolltable/scrolltable.hpp"

// The books table at the size of a large terminal: what a key press costs
// must not depend on the number of rows.
namespace sorvane::tui::scrolltable {
namespace {

// Header cells are bold, the selected row bold and underlined, every other cell plain; the book
// itself is ignored.
term::Style bookStyle(const Book&, bool selected, bool header) {
  if (header) return term::Style().Bold();
  return selected ? term::Style().Bold().Underline() : term::Style();
}

ScrolltableModel<Book> booksTable() {
  // One ColumnModeStatic column 4 wide for the folder or bookmark icon, then three
  // ColumnModeDynamic columns given width 0.
  return ScrolltableModel<Book>(
      "BooksTable",
      {
          {ColumnModeStatic, 4, "", bookStyle, [](const Book& b) { return std::string(b.IsFolder ? "📁" : "📖"); }},
          {ColumnModeDynamic, 0, "Name", bookStyle, [](const Book& b) { return b.Name; }},
          {ColumnModeDynamic, 0, "URL", bookStyle, [](const Book& b) { return b.URL.value_or(""); }},
          {ColumnModeDynamic, 0, "Tags", bookStyle,
           [](const Book& b) {
             std::string tags;
             // Joins with ", ": {"reading", "tools", "c++"} gives "reading, tools, c++".
             for (const std::string& tag : b.Tags) tags += (tags.empty() ? "" : ", ") + tag;
             return tags;
           }},
      },
      false);
}

std::vector<Book> books(int count) {
  std::vector<Book> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Book book;
    // Adding 100000000000 keeps the last group at twelve digits: i = 7 gives
    // "00000000-0000-4000-8000-100000000007".
    book.ID = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
    book.Name = "A bookmark with a fairly long name, number " + std::to_string(i);
    book.URL = "https://example.org/some/path/to/a/page/" + std::to_string(i) + "?with=query&and=more";
    // Every tenth book from 0 is a folder, so 100 rows hold 10 folders.
    book.IsFolder = i % 10 == 0;
    book.Tags = {"reading", "tools", "c++"};
    book.Order = std::to_string(i);
    out.push_back(std::move(book));
  }
  return out;
}

ScrolltableModel<Book> loaded(int rows) {
  ScrolltableModel<Book> table = booksTable();
  // Sized before loading, at the same 120 by 40 the down-key benchmark resets to.
  table.Resize(120, 40);
  table.Reload(books(rows), msgs::DirectionStart);
  return table;
}

void BM_Reload(benchmark::State& state) {
  const std::vector<Book> rows = books(static_cast<int>(state.range(0)));
  ScrolltableModel<Book> table = loaded(1);
  for (auto _ : state) {
    state.PauseTiming();
    // Reload takes its rows by rvalue, so each iteration needs a fresh copy; making it with timing
    // paused leaves only Reload in the measurement.
    std::vector<Book> copy = rows;
    state.ResumeTiming();
    benchmark::DoNotOptimize(table.Reload(std::move(copy), msgs::DirectionNone));
  }
}
BENCHMARK(BM_Reload)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_CopyModel(benchmark::State& state) {
  const ScrolltableModel<Book> table = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A whole copy per iteration, as each key press in BM_MoveDownView makes.
    ScrolltableModel<Book> copy = table;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyModel)->Arg(100)->Arg(100000);

void BM_View(benchmark::State& state) {
  const ScrolltableModel<Book> table = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(table.View());
}
BENCHMARK(BM_View)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One "down" key as the books view handles it: copy the model, move, draw.
// At the last row the table starts again from the top.
void BM_MoveDownView(benchmark::State& state) {
  ScrolltableModel<Book> table = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ScrolltableModel<Book> next = table;
    // A false from MoveDown is taken as the end of the rows; the resize then brings the table back
    // to the top, so later iterations keep measuring real moves.
    if (!next.MoveDown()) next.Resize(120, 40);
    benchmark::DoNotOptimize(next.View());
    // The moved copy becomes the model, so the next iteration copies the state this one left.
    table = std::move(next);
  }
}
BENCHMARK(BM_MoveDownView)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvane::tui::scrolltable
