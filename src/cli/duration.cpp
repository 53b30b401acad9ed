#include "cli/duration.hpp"

#include <cstdint>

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
  std::string tail(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, fraction /= 10)
    tail[static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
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
    const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    appendScaled(out, ns % (60 * kSecond), 9);
    out += 's';
  }
  return out;
}

}  // namespace sorvane::cli
