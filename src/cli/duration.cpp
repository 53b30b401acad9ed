/*
 * Converts durations between text and time values: DurationText shows nanoseconds in the largest
 * unit that fits, and ParseDuration sums number-and-unit pairs into milliseconds. A shared helper
 * writes a fixed-point value with its fraction's trailing zeros dropped.
 */
#include "cli/duration.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "cli/text.hpp"

namespace sorvane::cli {

namespace {

// Writes `value` / 10^digits with its fraction, trailing zeros and a bare
// decimal point dropped.
void appendScaled(std::string& out, std::uint64_t value, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  out += std::to_string(value / scale);
  std::uint64_t fraction = value % scale;
  if (fraction == 0) return;
  // Zero-padded to the full digit count so that leading zeros of the fraction survive: 12500 with
  // 3 digits gives "12", fraction 500, tail "500", trimmed to "5", so "12.5".
  std::string tail(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, fraction /= 10)
    tail[static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
  // The fraction is nonzero here, so a nonzero digit is always found.
  tail.erase(tail.find_last_not_of('0') + 1);
  out += '.';
  out += tail;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds elapsed) {
  const std::int64_t count = elapsed.count();
  if (count == 0) return "0s";
  std::string out;
  if (count < 0) out += '-';
  // Unsigned, so the most negative count has a magnitude too.
  const std::uint64_t ns = count < 0 ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);

  constexpr std::uint64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli;
  if (ns < kMicro) {
    out += std::to_string(ns);
    out += "ns";
  } else if (ns < kMilli) {
    appendScaled(out, ns, 3);
    out += "\u00b5s";
  } else if (ns < kSecond) {
    appendScaled(out, ns, 6);
    out += "ms";
  } else {
    const std::uint64_t seconds = ns / kSecond;
    // Hours are not taken modulo 24, so a day shows as "24h".
    const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    // Only the part under a minute is shown as seconds: 60.25s gives 250000000ns with 9 digits,
    // "0.25", after "1m", so "1m0.25s".
    appendScaled(out, ns % (60 * kSecond), 9);
    out += 's';
  }
  return out;
}

errors::Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  using std::chrono::milliseconds;
  constexpr std::array<std::pair<std::string_view, std::int64_t>, 6> kUnits{{
      {"ms", 1},
      {"s", 1000},
      {"m", 60'000},
      {"h", 3'600'000},
      {"d", 86'400'000},
      {"w", 604'800'000},
  }};
  const auto invalid = [text] {
    return errors::Fail(errors::Error(
        ErrInvalidDuration, "invalid duration " + Quote(text) + ": expected a number and a unit (ms, s, m, h, d, w)"));
  };
  if (text.empty()) return invalid();
  std::int64_t total = 0;
  for (size_t at = 0; at < text.size();) {
    std::int64_t number = 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Refusing before the multiply keeps number * 10 + 9 within int64.
      if (number > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return invalid();
      number = number * 10 + (text[at++] - '0');
    }
    // A segment must start with a digit, so "1.5s" fails: the "." ends the digits with an empty
    // unit.
    if (at == digits) return invalid();
    const size_t letters = at;
    while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') ++at;
    const std::string_view unit = text.substr(letters, at - letters);
    std::int64_t scale = 0;
    // Units match exactly; an empty or unknown unit leaves scale 0 and fails below.
    for (const auto& [name, factor] : kUnits) {
      if (name == unit) scale = factor;
    }
    // Checks that number * scale + total stays within int64 before adding.
    if (scale == 0 || number > (std::numeric_limits<std::int64_t>::max() - total) / scale) return invalid();
    total += number * scale;
  }
  return milliseconds(total);
}

}  // namespace sorvane::cli
