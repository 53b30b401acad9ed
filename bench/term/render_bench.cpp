#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>

#include "term/renderer.hpp"
#include "term/style.hpp"

namespace sorvane::term {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 40;

// A full screen of a bookmarks listing: a styled header, rows with colours,
// wide characters and long URLs cut at the edge, the selected row reversed.
std::string listing(int selected) {
  const Style header = Style().Bold().Foreground(4);
  const Style url = Style().Foreground(8);
  const Style chosen = Style().Reverse();
  std::string view = header.Render("Sorvane — Bookmarks / Reading / 中文资料", ColorProfile::kANSI);
  for (int row = 1; row < kHeight; ++row) {
    std::string line =
        std::to_string(row) + "  Sorvane, a local-first bookmarks manager 日本語 " +
        url.Render("https://example.org/some/rather/long/path/to/page?id=" + std::to_string(row), ColorProfile::kANSI) +
        "  c++, terminal, tools";
    if (row == selected) line = chosen.Render(line, ColorProfile::kANSI);
    view += "\n" + line;
  }
  return view;
}

int devNull() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// Start, or a size change: the whole screen cleared and drawn.
void BM_RenderFirstFrame(benchmark::State& state) {
  const std::string view = listing(3);
  Renderer renderer(devNull());
  for (auto _ : state) {
    renderer.Resize(kWidth, kHeight);
    renderer.Render(view);
  }
}
BENCHMARK(BM_RenderFirstFrame);

// What a key press costs: the selection moves, two lines change.
void BM_RenderSelectionMoved(benchmark::State& state) {
  const std::string views[] = {listing(3), listing(4)};
  Renderer renderer(devNull());
  renderer.Resize(kWidth, kHeight);
  std::size_t frame = 0;
  for (auto _ : state) renderer.Render(views[++frame % 2]);
}
BENCHMARK(BM_RenderSelectionMoved);

}  // namespace
}  // namespace sorvane::term
