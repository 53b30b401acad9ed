#include "order/arithmetic.hpp"

#include <algorithm>
#include <cmath>

namespace sorvane::order {

namespace {

using errors::Error;
using errors::Fail;

Error cannotMap() { return Error::New("cannot map between symbol and number"); }

// Long division of `digits` by m: the quotient keeps the dividend's length,
// and what is left over comes back as a remainder over m.
Number divide(const SymbolTable& table, const Digits& digits, int m) {
  Number out{Digits(digits.size()), 0};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::int64_t value = digits[i] + table.Base() * out.remainder;
    out.digits[i] = static_cast<int>(value / m);
    out.remainder = value % m;
  }
  return out;
}

}  // namespace

errors::Result<SymbolTable> MakeSymbolTable(std::string_view alphabet) {
  if (alphabet.size() < 2) return Fail(Error::New("alphabet needs at least two symbols"));
  SymbolTable table;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    int& digit = table.digits_[static_cast<unsigned char>(alphabet[i])];
    if (digit != -1) return Fail(Error::New("symbols must be unique"));
    digit = static_cast<int>(i);
  }
  table.symbols_ = std::string(alphabet);
  return table;
}

errors::Result<Digits> stringToDigits(const SymbolTable& table, std::string_view key) {
  Digits digits(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    digits[i] = table.Digit(key[i]);
    if (digits[i] < 0) return Fail(cannotMap());
  }
  return digits;
}

errors::Result<std::string> digitsToString(const SymbolTable& table, const Digits& digits) {
  std::string key(digits.size(), '\0');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < 0 || digits[i] >= table.Base()) return Fail(cannotMap());
    key[i] = table.Symbol(digits[i]);
  }
  return key;
}

Digits numberToDigits(const SymbolTable& table, std::int64_t n) {
  if (n <= 0) return Digits{0};
  Digits digits;
  for (; n > 0; n /= table.Base()) digits.push_back(static_cast<int>(n % table.Base()));
  std::ranges::reverse(digits);
  return digits;
}

Digits leftpad(Digits digits, std::size_t length) {
  if (digits.size() < length) digits.insert(digits.begin(), length - digits.size(), 0);
  return digits;
}

Digits rightpad(Digits digits, std::size_t length) {
  if (digits.size() < length) digits.resize(length, 0);
  return digits;
}

Digits roundFraction(const SymbolTable& table, std::int64_t num, std::int64_t den) {
  // The steps and their order are fixed: keys made elsewhere from the same
  // fraction must come out digit for digit the same.
  const auto base = static_cast<double>(table.Base());
  const int places = den > 1 ? static_cast<int>(std::ceil(std::log(static_cast<double>(den)) / std::log(base))) : 0;
  const double value = static_cast<double>(num) / static_cast<double>(den) * std::pow(base, places);
  return leftpad(numberToDigits(table, static_cast<std::int64_t>(std::round(value))), static_cast<std::size_t>(places));
}

errors::Result<LongResult> longAdd(const SymbolTable& table, const Digits& x, std::int64_t rem, const Digits& y,
                                   std::int64_t den) {
  if (x.size() != y.size()) return Fail(Error::New("addends must be same length"));
  LongResult out{Digits(x.size()), rem, rem >= den};
  if (out.carry) out.remainder -= den;
  for (std::size_t i = x.size(); i-- > 0;) {
    const int sum = x[i] + y[i] + (out.carry ? 1 : 0);
    out.carry = sum >= table.Base();
    out.result[i] = out.carry ? sum - table.Base() : sum;
  }
  return out;
}

errors::Result<Number> longSubtract(const SymbolTable& table, const Digits& x, std::int64_t rem_x, const Digits& y,
                                    std::int64_t rem_y, std::int64_t den) {
  if (x.size() != y.size()) return Fail(Error::New("minuend/subtrahend must be same length"));
  Digits minuend = x;
  // Takes one from the nearest non-zero digit left of position `i` (the
  // remainder sits at position size()); the zeros passed over become
  // base - 1. Each zero is passed over at most once, so a whole subtraction
  // stays linear however long the borrow chains are.
  auto borrow = [&](std::size_t i) {
    std::size_t j = i;
    while (j > 0 && minuend[j - 1] <= 0) --j;
    if (j == 0) return false;
    --minuend[j - 1];
    for (std::size_t k = j; k < i; ++k) minuend[k] += table.Base() - 1;
    return true;
  };

  Number out{Digits(x.size()), 0};
  // The remainders act as one more, last digit in base den; with both zero
  // there is nothing to subtract there.
  if (rem_x != 0 || rem_y != 0) {
    if (rem_x >= rem_y) {
      out.remainder = rem_x - rem_y;
    } else {
      if (!borrow(x.size())) return Fail(Error::New("failed to find digit to borrow from"));
      out.remainder = rem_x + den - rem_y;
    }
  }
  for (std::size_t i = x.size(); i-- > 0;) {
    if (minuend[i] >= y[i]) {
      out.digits[i] = minuend[i] - y[i];
      continue;
    }
    if (!borrow(i)) return Fail(Error::New("failed to find digit to borrow from"));
    out.digits[i] = minuend[i] + table.Base() - y[i];
  }
  return out;
}

errors::Result<std::vector<LongResult>> longLinspace(const SymbolTable& table, const Digits& a, int n, const Digits& b,
                                                     int m) {
  const std::size_t length = std::max(a.size(), b.size());
  const Digits lo = rightpad(a, length);
  const Digits hi = rightpad(b, length);
  if (lo == hi) return Fail(Error::New("start and end strings lexicographically inseparable"));

  const Number a_div = divide(table, lo, m);
  const Number b_div = divide(table, hi, m);
  // s walks down from a * (m - 1) / m and t up from b / m, one m-th of a and
  // of b per point, so point i is s + t = a + (b - a) * i / m with nothing
  // lost to rounding.
  auto s = longSubtract(table, lo, 0, a_div.digits, a_div.remainder, m);
  if (!s) return Fail("error finding linearly spaced numbers: %w", s.error());
  Number t = b_div;

  std::vector<LongResult> points;
  points.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) {
    auto point = longAdd(table, s->digits, s->remainder + t.remainder, t.digits, m);
    if (!point) return Fail("error finding linearly spaced r: %w", point.error());
    points.push_back(std::move(*point));

    s = longSubtract(table, s->digits, s->remainder, a_div.digits, a_div.remainder, m);
    if (!s) return Fail("error finding linearly spaced numbers: %w", s.error());
    auto next_t = longAdd(table, t.digits, b_div.remainder + t.remainder, b_div.digits, m);
    if (!next_t) return Fail("error finding linearly spaced numbers: %w", next_t.error());
    t = Number{std::move(next_t->result), next_t->remainder};
  }
  return points;
}

}  // namespace sorvane::order
