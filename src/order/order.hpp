#pragma once

#include <string>
#include <string_view>

#include "errors/error.hpp"

// Order keys: texts over 0-9, A-Z, a-z whose byte-wise order is the manual
// order of siblings. A new key always fits between two existing ones, so
// placing an item never renumbers another. Every key returned sorts strictly
// between its bounds by byte comparison; when no such key can be made the
// operation fails instead.
namespace sorvane::order {

// The key of the first item of an empty sibling list ("00Npd").
errors::Result<std::string> Initial();

// A key before `first`, one ten-thousandth of the way from it towards zero.
// Fails with "error finding string between strings: start and end strings
// lexicographically inseparable" when nothing sorts before `first` (it is
// empty or all zeros), and with "error finding string between strings:
// cannot map between symbol and number" for a byte outside the alphabet.
errors::Result<std::string> Start(std::string_view first);

// A key after `last`, one ten-thousandth of the way from it towards the end.
// Fails on a byte outside the alphabet, as Start does.
errors::Result<std::string> End(std::string_view last);

// A key half-way between `a` and `b`. Fails with the bare "b cannot be less
// than a" when b sorts before a (an empty b included), and with "error
// finding string between strings: %w" otherwise, notably around "start and
// end strings lexicographically inseparable" when they differ by trailing
// zeros at most.
errors::Result<std::string> Between(std::string_view a, std::string_view b);

}  // namespace sorvane::order
