// Cost of making one key, and how long keys grow along the sequences the
// core API produces: appends at the end of a folder, inserts at its start,
// and repeated inserts into the same gap.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "order/order.hpp"

namespace {

using sorvane::order::Between;
using sorvane::order::End;
using sorvane::order::Initial;
using sorvane::order::Start;

std::string must(sorvane::errors::Result<std::string> key) {
  if (!key) std::abort();
  return std::move(*key);
}

// Time per key, and the key length reached at the end of one sequence.
void report(benchmark::State& state, long keys_per_sequence, std::size_t final_length) {
  state.SetItemsProcessed(state.iterations() * keys_per_sequence);
  state.counters["time_per_key"] = benchmark::Counter(static_cast<double>(state.iterations() * keys_per_sequence),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["final_length"] = static_cast<double>(final_length);
}

void BM_Initial(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(must(Initial()));
  report(state, 1, must(Initial()).size());
}
BENCHMARK(BM_Initial);

void BM_EndAppends(benchmark::State& state) {
  const long appends = state.range(0);
  std::string key;
  std::size_t longest = 0;
  for (auto _ : state) {
    key = must(Initial());
    for (long i = 0; i < appends; ++i) {
      key = must(End(key));
      longest = std::max(longest, key.size());
    }
  }
  report(state, appends, key.size());
  state.counters["longest"] = static_cast<double>(longest);
}
BENCHMARK(BM_EndAppends)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StartPrepends(benchmark::State& state) {
  const long prepends = state.range(0);
  std::string key;
  for (auto _ : state) {
    key = must(Initial());
    for (long i = 0; i < prepends; ++i) key = must(Start(key));
  }
  report(state, prepends, key.size());
}
BENCHMARK(BM_StartPrepends)->Arg(100)->Unit(benchmark::kMicrosecond);

// Each new key becomes the upper bound of the next: the gap halves every time.
void BM_BetweenHalvings(benchmark::State& state) {
  const long halvings = state.range(0);
  std::string upper;
  for (auto _ : state) {
    const std::string lower = must(Initial());
    upper = must(End(lower));
    for (long i = 0; i < halvings; ++i) upper = must(Between(lower, upper));
  }
  report(state, halvings, upper.size());
}
BENCHMARK(BM_BetweenHalvings)->Arg(60)->Unit(benchmark::kMicrosecond);

// One key between two long keys that share all but their last digits, as a
// damaged database might hold: the cost should grow in proportion.
void BM_BetweenLongKeys(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::string lower = std::string(length, 'a') + "1";
  const std::string upper = std::string(length, 'a') + "2";
  std::string key;
  for (auto _ : state) key = must(Between(lower, upper));
  state.SetComplexityN(state.range(0));
  report(state, 1, key.size());
}
BENCHMARK(BM_BetweenLongKeys)
    ->RangeMultiplier(16)
    ->Range(1 << 8, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
