#include "order/order.hpp"

#include <climits>
#include <utility>

#include "order/arithmetic.hpp"

namespace sorvane::order {

namespace {

using errors::Error;
using errors::Fail;

constexpr std::string_view kWrapBetween = "error finding string between strings: %w";
// New keys lie one ten-thousandth of the way from the key they follow or
// precede, leaving room for thousands more on the same side.
constexpr int kEdgeDivisions = 10000;
constexpr int kKeptDigits = 4;

Error inseparable() {
  return Error::Wrap(kWrapBetween, Error::New("start and end strings lexicographically inseparable"));
}

errors::Result<std::string> firstKey(std::string_view a, std::string_view b, int m) {
  auto table = MakeSymbolTable(kAlphabet);
  if (!table) return Fail(table.error());
  auto keys = table->Between(a, b, 1, m, kKeptDigits);
  if (!keys) return Fail(keys.error());
  return std::move(keys->front());
}

}  // namespace

errors::Result<std::vector<std::string>> SymbolTable::Between(std::string_view a, std::string_view b, int n, int m,
                                                              int p) const {
  if (n < 0 || m < 0 || p < 0 || (m == 0 && n == INT_MAX)) {
    return Fail(Error::New("invalid number of keys, divisions or kept digits"));
  }
  const std::string lo = a.empty() ? std::string(1, symbols_.front()) : std::string(a);
  const std::string hi = b.empty() ? std::string(lo.size() + 6, symbols_.back()) : std::string(b);
  if (hi < lo) return Fail(Error::New("b cannot be less than a"));

  auto lo_digits = stringToDigits(*this, lo);
  if (!lo_digits) return Fail(kWrapBetween, lo_digits.error());
  auto hi_digits = stringToDigits(*this, hi);
  if (!hi_digits) return Fail(kWrapBetween, hi_digits.error());
  if (n == 0) n = 1;
  if (m == 0) m = n + 1;

  auto points = longLinspace(*this, *lo_digits, n, *hi_digits, m);
  if (!points) return Fail(kWrapBetween, points.error());
  std::vector<Digits> lists;
  lists.reserve(points->size());
  for (auto& point : *points) {
    // Beyond the point's own digits, its leftover fraction; a carry out of
    // the first digit cannot occur below hi and is not looked at.
    Digits list = std::move(point.result);
    const Digits fraction = roundFraction(*this, point.remainder, m);
    list.insert(list.end(), fraction.begin(), fraction.end());
    lists.push_back(std::move(list));
  }

  std::vector<std::string> keys;
  keys.reserve(lists.size());
  for (const Digits& list : chopSuccessiveDigits(*lo_digits, lists, *hi_digits, p)) {
    auto key = digitsToString(*this, list);
    if (!key) return Fail(kWrapBetween, key.error());
    // A key outside its bounds would silently reorder siblings. With m of
    // 2 or more the point lies strictly inside, and rounding moves it by
    // less than its distance to either bound, so this holds for every key
    // the public operations ask for; it guards the counts where it does
    // not (m of 1, more keys than divisions).
    const std::string& below = keys.empty() ? lo : keys.back();
    if (!(below < *key && *key < hi)) {
      return Fail(kWrapBetween, Error::New("new key does not sort strictly between its neighbours"));
    }
    keys.push_back(std::move(*key));
  }
  return keys;
}

Digits chopDigits(const Digits& w, const Digits& r, int p) {
  for (auto k = static_cast<std::size_t>(p); k < w.size(); ++k) {
    if (w[k] != 0 && (k >= r.size() || r[k] != w[k])) return Digits(w.begin(), w.begin() + static_cast<long>(k) + 1);
  }
  return w;
}

std::vector<Digits> chopSuccessiveDigits(const Digits& first, const std::vector<Digits>& middle,
                                         [[maybe_unused]] const Digits& last, int p) {
  std::vector<Digits> chopped;
  chopped.reserve(middle.size());
  for (const Digits& list : middle) chopped.push_back(chopDigits(list, chopped.empty() ? first : chopped.back(), p));
  return chopped;
}

errors::Result<std::string> Initial() { return firstKey("", "", kEdgeDivisions); }

errors::Result<std::string> Start(std::string_view first) {
  // An empty upper bound would mean "no bound" below, and the key made
  // would sort after `first` instead of before it.
  if (first.empty()) return Fail(inseparable());
  return firstKey("", first, kEdgeDivisions);
}

errors::Result<std::string> End(std::string_view last) { return firstKey(last, "", kEdgeDivisions); }

errors::Result<std::string> Between(std::string_view a, std::string_view b) {
  // As in Start: an empty b is a key like any other here, below every other
  // key, not the open end it stands for below.
  if (b.empty()) return Fail(a.empty() ? inseparable() : Error::New("b cannot be less than a"));
  return firstKey(a, b, 0);
}

}  // namespace sorvane::order
