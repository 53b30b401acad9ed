/*
 * Checks DurationText over a table of nanosecond counts that covers each unit boundary, fractions
 * with trailing zeros dropped, combined hour-minute-second forms, negative values and both int64
 * limits.
 */
#include "cli/duration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace sorvane::cli {
namespace {

TEST(DurationTextTest, WritesEachRangeInItsUnit) {
  using std::chrono::nanoseconds;
  const struct {
    std::int64_t ns;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {850, "850ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {12500, "12.5\u00b5s"},
      {999999, "999.999\u00b5s"},
      {1000000, "1ms"},
      {1234567, "1.234567ms"},
      {3015000, "3.015ms"},
      {40000000, "40ms"},
      {999999999, "999.999999ms"},
      {1000000000, "1s"},
      {2500000000, "2.5s"},
      {1000000001, "1.000000001s"},
      {60250000000, "1m0.25s"},
      {3600000000000, "1h0m0s"},
      {3661500000000, "1h1m1.5s"},
      {-1500000, "-1.5ms"},
      {-850, "-850ns"},
      {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  // Below a minute one unit is used with only the fraction digits needed (12500ns gives 12.5µs).
  // From a minute on, hours and minutes are whole and zero parts are still written (3600s gives
  // 1h0m0s). The int64 minimum prints one nanosecond more than the maximum.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(DurationText(nanoseconds(c.ns)), c.want);
  }
}

}  // namespace
}  // namespace sorvane::cli
