// Arbitrary bytes, as a damaged database might hold them, fed to the key
// operations. Any key that comes back must sort strictly inside its bounds
// and be made of symbols only; any refusal must be one the inputs call for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "order/arithmetic.hpp"
#include "order/order.hpp"

namespace {

using sorvane::order::kAlphabet;

bool symbolsOnly(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](char ch) { return kAlphabet.find(ch) != std::string_view::npos; });
}

bool zerosOnly(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](char ch) { return ch == '0'; });
}

// Keys whose values differ: not equal once trailing zeros are dropped.
bool separable(std::string_view a, std::string_view b) {
  a = a.substr(0, a.find_last_not_of('0') + 1);
  b = b.substr(0, b.find_last_not_of('0') + 1);
  return a != b;
}

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b, const std::string& detail) {
  std::fprintf(stderr, "%s\n  a (%zu bytes): %.*s\n  b (%zu bytes): %.*s\n  %s\n", what, a.size(),
               static_cast<int>(std::min<std::size_t>(a.size(), 200)), a.data(), b.size(),
               static_cast<int>(std::min<std::size_t>(b.size(), 200)), b.data(), detail.c_str());
  std::abort();
}

// `got` must be a key strictly above `lower` and below `upper` where they
// are given; it may be a refusal unless `must_succeed`.
void check(const char* op, const sorvane::errors::Result<std::string>& got, bool must_succeed,
           std::optional<std::string_view> lower, std::optional<std::string_view> upper) {
  const std::string_view a = lower.value_or(""), b = upper.value_or("");
  if (!got) {
    if (must_succeed) fail(op, a, b, "refused: " + got.error().Message());
    return;
  }
  const std::string& key = *got;
  if (key.empty() || !symbolsOnly(key)) fail(op, a, b, "made a key with bytes outside the alphabet: " + key);
  if (lower && !(key > *lower)) fail(op, a, b, "made a key not after a: " + key);
  if (upper && !(key < *upper)) fail(op, a, b, "made a key not before b: " + key);
}

}  // namespace

// The first byte says how many of the following bytes make the lower key a;
// the rest is the upper key b.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], rest.size());
  const std::string_view a = rest.substr(0, split);
  const std::string_view b = rest.substr(split);

  const bool valid_a = symbolsOnly(a), valid_b = symbolsOnly(b);
  check("Between", sorvane::order::Between(a, b), valid_a && valid_b && a < b && separable(a, b), a, b);
  // Every key with a non-zero digit has room before it, and every key room
  // after it.
  check("Start", sorvane::order::Start(b), valid_b && !zerosOnly(b), std::nullopt, b);
  check("End", sorvane::order::End(a), valid_a, a, std::nullopt);
  return 0;
}
