#pragma once

#include <chrono>
#include <string>

namespace sorvane::cli {

// The elapsed time of a success line: "0s" for zero; below one second the
// largest unit that fits ("850ns", "12.5µs", "1.234567ms"); from one second
// on hours, minutes and seconds ("2.5s", "1m0.25s", "1h0m0s"). Fractions
// keep at most their unit's digits, without trailing zeros. Negative times
// carry a leading "-".
std::string DurationText(std::chrono::nanoseconds elapsed);

}  // namespace sorvane::cli
