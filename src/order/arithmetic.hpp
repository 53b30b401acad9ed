#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"

// The machinery beneath the four key operations of order.hpp: keys read as
// base-62 fractions (the symbols are the digits after the point) and exact
// long arithmetic on their digit lists. Only order.cpp and the tests use it.
namespace sorvane::order {

// Digits 0123456789, then A-Z, then a-z: ascending byte order, so comparing
// keys as texts agrees with comparing them as fractions.
inline constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Most significant digit first: d1 d2 ... dn is d1/B + d2/B^2 + ... + dn/B^n.
// Trailing zero digits do not change the value.
using Digits = std::vector<int>;

// A digit list plus `remainder`/den units of its last digit.
struct Number {
  Digits digits;
  std::int64_t remainder = 0;

  friend bool operator==(const Number&, const Number&) = default;
};

// The outcome of longAdd; `carry` is an overflow out of the first digit.
struct LongResult {
  Digits result;
  std::int64_t remainder = 0;
  bool carry = false;

  friend bool operator==(const LongResult&, const LongResult&) = default;
};

class SymbolTable;

// The table of `alphabet`, one symbol per byte, the symbol at position i
// having digit value i. Fails with "symbols must be unique" when a byte
// repeats, and with "alphabet needs at least two symbols" below base 2.
errors::Result<SymbolTable> MakeSymbolTable(std::string_view alphabet);

class SymbolTable {
 public:
  int Base() const { return static_cast<int>(symbols_.size()); }
  char Symbol(int digit) const { return symbols_[static_cast<std::size_t>(digit)]; }
  // The digit value of `symbol`, or -1 when it is not in the table.
  int Digit(char symbol) const { return digits_[static_cast<unsigned char>(symbol)]; }

  // n keys strictly between a and b, ascending. An empty a stands for the
  // first symbol; an empty b for the last symbol repeated (length of a + 6)
  // times. Each key lies at a + (b - a) * i / m (m = 0 means n + 1), with
  // the leftover fraction rounded into further digits and the whole cut to
  // the fewest digits, beyond the first p, that tell it from the key below.
  // Errors: "b cannot be less than a" (bare) when b sorts before a; any
  // other failure as "error finding string between strings: %w", among
  // them "start and end strings lexicographically inseparable" for keys
  // equal up to trailing zeros. Negative n, m or p are refused.
  errors::Result<std::vector<std::string>> Between(std::string_view a, std::string_view b, int n, int m, int p) const;

 private:
  friend errors::Result<SymbolTable> MakeSymbolTable(std::string_view alphabet);
  SymbolTable() { digits_.fill(-1); }

  std::string symbols_;
  std::array<int, 256> digits_;
};

// The digits of `key`; "cannot map between symbol and number" when a byte is
// not a symbol.
errors::Result<Digits> stringToDigits(const SymbolTable& table, std::string_view key);
// The key of `digits`; "cannot map between symbol and number" when a digit is
// outside 0 .. base - 1.
errors::Result<std::string> digitsToString(const SymbolTable& table, const Digits& digits);
// The digits of a non-negative integer; 0 is the single digit 0.
Digits numberToDigits(const SymbolTable& table, std::int64_t n);
// `digits` with zeros put in front, or appended, up to `length` digits
// (unchanged when already that long).
Digits leftpad(Digits digits, std::size_t length);
Digits rightpad(Digits digits, std::size_t length);
// num/den (0 <= num < den) as ceil(log_base(den)) digits, the last one
// rounded half away from zero in double precision.
Digits roundFraction(const SymbolTable& table, std::int64_t num, std::int64_t den);

// x + rem/den units + y for lists of equal length ("addends must be same
// length"); rem may reach 2 * den - 1, the excess carrying into the last
// digit.
errors::Result<LongResult> longAdd(const SymbolTable& table, const Digits& x, std::int64_t rem, const Digits& y,
                                   std::int64_t den);
// (x + rem_x/den) - (y + rem_y/den) for lists of equal length
// ("minuend/subtrahend must be same length"); remainders below den. Fails
// with "failed to find digit to borrow from" when y is the greater.
errors::Result<Number> longSubtract(const SymbolTable& table, const Digits& x, std::int64_t rem_x, const Digits& y,
                                    std::int64_t rem_y, std::int64_t den);
// The n points a + (b - a) * i / m for i = 1 .. n, each with a remainder over
// m (m >= 1). "start and end strings lexicographically inseparable" when a
// and b are equal once padded to one length; other failures wrapped as
// "error finding linearly spaced r: %w" (the addition) or "error finding
// linearly spaced numbers: %w".
errors::Result<std::vector<LongResult>> longLinspace(const SymbolTable& table, const Digits& a, int n, const Digits& b,
                                                     int m);

// `w`, or its shortest prefix beyond the first p digits that ends in a
// non-zero digit which `r` lacks or holds differently.
Digits chopDigits(const Digits& w, const Digits& r, int p);
// Each of `middle`, chopped against the chopped list before it (`first` for
// the first one). `last` only closes the sequence: it never shortens a
// middle list.
std::vector<Digits> chopSuccessiveDigits(const Digits& first, const std::vector<Digits>& middle, const Digits& last,
                                         int p);

}  // namespace sorvane::order
