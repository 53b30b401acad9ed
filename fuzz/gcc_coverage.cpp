// Edge coverage for libFuzzer from code that g++ instruments with
// -fsanitize-coverage=trace-pc. That libFuzzer no longer counts such calls
// itself, so the link renames them (--wrap) to the hook below, which counts
// each (previous block, this block) pair in a table libFuzzer reads as
// extra counters after every run.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kEdges = std::size_t{1} << 16;

// libFuzzer finds this table by its section name.
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t counters[kEdges];
thread_local std::uintptr_t previous = 0;

}  // namespace

extern "C" {

void __wrap___sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t here = (pc ^ (pc >> 16)) & (kEdges - 1);
  ++counters[here ^ previous];
  // Shifted so that A then B and B then A count as different edges.
  previous = here >> 1;
}

// g++ also reports floating-point comparisons, which libFuzzer ignores.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
