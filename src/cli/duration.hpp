#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace sorvane::cli {

// The elapsed time of a success line: "0s" for zero; below one second the
// largest unit that fits ("850ns", "12.5µs", "1.234567ms"); from one second
// on hours, minutes and seconds ("2.5s", "1m0.25s", "1h0m0s"). Fractions
// keep at most their unit's digits, without trailing zeros. Negative times
// carry a leading "-".
std::string DurationText(std::chrono::nanoseconds elapsed);

// A duration typed on the command line: one or more whole numbers, each
// with a unit: ms, s, m, h, d (24 hours) or w (7 days) ("500ms", "90s",
// "1h30m", "7d"). Fails with ErrInvalidDuration, naming the text.
inline const errors::Sentinel ErrInvalidDuration{"invalid duration"};
errors::Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

}  // namespace sorvane::cli
