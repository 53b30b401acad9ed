/*
 * Tests the base-62 digit arithmetic behind sort keys: the symbol table, conversions, padding,
 * rounding of fractions, long addition and subtraction with a remainder over a divisor, evenly
 * spaced points between two digit lists, and chopping points short. A small base 2^32 integer
 * class checks longLinspace against plain arithmetic on random inputs.
 */
#include "order/arithmetic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace sorvane::order {
namespace {

// Built once on first use; .value() relies on kAlphabet being a valid alphabet.
const SymbolTable& table() {
  static const SymbolTable t = MakeSymbolTable(kAlphabet).value();
  return t;
}

TEST(SymbolTableTest, MapsEachSymbolToItsPositionAndRefusesRepeats) {
  // '0' is 0, 'A' is 10 and 'z' is the last digit, 61; symbols outside the alphabet, such as '-'
  // or byte 0xff, give -1.
  EXPECT_EQ(table().Base(), 62);
  EXPECT_EQ(table().Digit('0'), 0);
  EXPECT_EQ(table().Digit('A'), 10);
  EXPECT_EQ(table().Digit('z'), 61);
  EXPECT_EQ(table().Digit('-'), -1);
  EXPECT_EQ(table().Digit('\xff'), -1);

  // Repeats are refused, and two symbols is the smallest alphabet allowed, giving base 2.
  EXPECT_EQ(MakeSymbolTable("abca").error().Message(), "symbols must be unique");
  EXPECT_EQ(MakeSymbolTable("a").error().Message(), "alphabet needs at least two symbols");
  EXPECT_EQ(MakeSymbolTable("01").value().Base(), 2);
}

TEST(ConversionTest, KeysAndDigitListsRoundTrip) {
  // Keys are read most significant digit first; the empty key gives an empty list, not an error.
  EXPECT_EQ(stringToDigits(table(), "0Az").value(), (Digits{0, 10, 61}));
  EXPECT_EQ(digitsToString(table(), Digits{0, 10, 61}).value(), "0Az");
  EXPECT_EQ(stringToDigits(table(), "").value(), Digits{});

  EXPECT_EQ(stringToDigits(table(), "ab-c").error().Message(), "cannot map between symbol and number");
  // Built with an explicit length so the NUL stays inside the string; it is refused like '-'.
  EXPECT_EQ(stringToDigits(table(), std::string("a\0b", 3)).error().Message(), "cannot map between symbol and number");
  // 62 is one past the last digit and -1 is below the first, so both are out of range.
  EXPECT_EQ(digitsToString(table(), Digits{1, 62}).error().Message(), "cannot map between symbol and number");
  EXPECT_EQ(digitsToString(table(), Digits{-1}).error().Message(), "cannot map between symbol and number");
}

TEST(ConversionTest, NumbersPaddingAndRounding) {
  // Zero still takes one digit; 62 is 1*62+0, and 3843, which is 62^2-1, is the largest value with
  // two digits.
  EXPECT_EQ(numberToDigits(table(), 0), Digits{0});
  EXPECT_EQ(numberToDigits(table(), 62), (Digits{1, 0}));
  EXPECT_EQ(numberToDigits(table(), 62 * 62 - 1), (Digits{61, 61}));
  EXPECT_EQ(leftpad({1, 2}, 4), (Digits{0, 0, 1, 2}));
  EXPECT_EQ(rightpad({1, 2}, 4), (Digits{1, 2, 0, 0}));
  EXPECT_EQ(leftpad({1, 2, 3}, 2), (Digits{1, 2, 3})) << "padding never cuts";

  struct Case {
    std::int64_t num, den;
    Digits want;
  };
  // num/den becomes as many base-62 digits as it takes for 62^k to exceed den, rounded to nearest.
  // Example: 6207/10000 times 62^3 = 238328 is 147930.19, which rounds to 147930 = 38*3844 + 29*62
  // + 60.
  const Case cases[] = {
      {1, 2, {31}},
      {0, 2, {0}},
      {6207, 10000, {38, 29, 60}},
      {623, 10000, {3, 53, 30}},
      {0, 10000, {0, 0, 0}},
      {9999, 10000, {61, 61, 38}},  // stays within three places: 62^3 > 10000
      {1, 3, {21}},                 // 20.67 rounds up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    EXPECT_EQ(roundFraction(table(), c.num, c.den), c.want);
  }
}

TEST(LongAddTest, CarriesThroughDigitsAndFromTheRemainder) {
  // The remainder is over the last argument and carries whole units into the last digit. Example:
  // 5 + 5 + 3/2 is 11 with 1/2 left; 61 + 1 overflows the single digit, so it wraps to 0 and carry
  // is set.
  EXPECT_EQ(longAdd(table(), {61}, 0, {1}, 2).value(), (LongResult{{0}, 0, true}));
  EXPECT_EQ(longAdd(table(), {5}, 3, {5}, 2).value(), (LongResult{{11}, 1, false}));
  // 1/1 is a whole unit: it carries into the last 61, and the carry runs through both 61s into the
  // leading 0.
  EXPECT_EQ(longAdd(table(), {0, 61, 61}, 1, {0, 0, 0}, 1).value(), (LongResult{{1, 0, 0}, 0, false}));
  EXPECT_EQ(longAdd(table(), {1}, 0, {1, 0}, 2).error().Message(), "addends must be same length");
}

TEST(LongSubtractTest, BorrowsAcrossZerosAndFromTheRemainder) {
  EXPECT_EQ(longSubtract(table(), {1, 0}, 0, {0, 1}, 0, 2).value(), (Number{{0, 61}, 0}));
  // The remainder digit borrows over two zeros: 1 0 0 + 0/7 - 0 0 0 + 3/7.
  EXPECT_EQ(longSubtract(table(), {1, 0, 0}, 0, {0, 0, 0}, 3, 7).value(), (Number{{0, 61, 61}, 4}));
  // (3,4 + 5/10) - (1,2 + 3/10) is 2,2 + 2/10, with no borrow needed.
  EXPECT_EQ(longSubtract(table(), {3, 4}, 5, {1, 2}, 3, 10).value(), (Number{{2, 2}, 2}));

  // A negative difference fails, whether it comes from the digits or, as in the next case, only
  // from the remainder.
  EXPECT_EQ(longSubtract(table(), {0, 1}, 0, {1, 0}, 0, 2).error().Message(), "failed to find digit to borrow from");
  EXPECT_EQ(longSubtract(table(), {0, 0}, 0, {0, 0}, 1, 2).error().Message(), "failed to find digit to borrow from");
  EXPECT_EQ(longSubtract(table(), {1}, 0, {1, 0}, 0, 2).error().Message(), "minuend/subtrahend must be same length");
}

TEST(LongLinspaceTest, OneTenThousandthAboveTheKeyOne) {
  // The key 1 against seven z: s borrows from the leading 1 for its
  // remainder, and the point carries in from the remainders.
  const Digits seven_z(7, 61);
  // One point, n = 1, at 1/10000 of the way from a to b; the remainder 623 is in ten-thousandths
  // of the last digit.
  auto points = longLinspace(table(), {1, 0, 0, 0, 0, 0, 0}, 1, seven_z, 10000);
  ASSERT_TRUE(points.has_value()) << points.error().Message();
  EXPECT_EQ(*points, (std::vector<LongResult>{{{1, 0, 23, 27, 49, 40, 17}, 623, false}}));
}

TEST(LongLinspaceTest, PadsTheShorterListAndRefusesEqualValues) {
  // Point i is (a*(m-i) + b*i)/m. Example: (36 + 37)/2 is 36 with remainder 1; {1} padded to {1,0}
  // against {1,31} gives (62 + 93)/2 = 77 = 1*62 + 15, remainder 1.
  EXPECT_EQ(longLinspace(table(), {36}, 1, {37}, 2).value(), (std::vector<LongResult>{{{36}, 1, false}}));
  EXPECT_EQ(longLinspace(table(), {1}, 1, {1, 31}, 2).value(), (std::vector<LongResult>{{{1, 15}, 1, false}}));
  // Once padded, {1} and {1,0} are the same value, so no point lies between them.
  EXPECT_EQ(longLinspace(table(), {1}, 1, {1, 0}, 2).error().Message(),
            "start and end strings lexicographically inseparable");
  // Points past b drive s below zero.
  EXPECT_EQ(longLinspace(table(), {1}, 2, {2}, 1).error().Message(),
            "error finding linearly spaced numbers: failed to find digit to borrow from");
  // Three divisions give the two inner points 1 and 2 between 0 and 3, exact with no remainder.
  auto thirds = longLinspace(table(), {0}, 2, {3}, 3);
  ASSERT_TRUE(thirds.has_value());
  EXPECT_EQ(*thirds, (std::vector<LongResult>{{{1}, 0, false}, {{2}, 0, false}}));
}

TEST(ChopTest, KeepsTheFirstDigitsAndCutsAfterTheFirstDifference) {
  struct Case {
    const char* name;
    Digits w, r;
    int p;
    Digits want;
  };
  const Case cases[] = {
      {"cut after the first non-zero digit past P that r lacks",
       {0, 0, 23, 51, 39, 17, 34},
       {0},
       4,
       {0, 0, 23, 51, 39}},
      {"digits equal to r's are passed over", {0, 0, 0, 0, 1, 31}, {0, 0, 0, 0, 1}, 4, {0, 0, 0, 0, 1, 31}},
      {"zeros are passed over", {1, 2, 3, 4, 0, 0, 7, 8}, {1}, 4, {1, 2, 3, 4, 0, 0, 7}},
      {"P digits or fewer stay whole, zeros included", {2, 0}, {1}, 4, {2, 0}},
      {"nothing qualifies: unchanged", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 4, {1, 2, 3, 4, 5}},
      {"P of zero", {7, 8, 9}, {}, 0, {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the first p digits, then cuts right after the first later digit that is non-zero and
    // differs from r's digit at that place; a place r lacks counts as differing.
    EXPECT_EQ(chopDigits(c.w, c.r, c.p), c.want);
  }
}

TEST(ChopTest, SuccessiveListsAreChoppedAgainstTheChoppedOneBefore) {
  const std::vector<Digits> middle = {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 9, 9}};
  // The first list is chopped against {1}, so the cut falls after its 5; the second is chopped
  // against that result, so its 5 matches and the cut falls after its first 9.
  EXPECT_EQ(chopSuccessiveDigits({1}, middle, {2}, 4), (std::vector<Digits>{{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 9}}));
}

// An unsigned integer of any size, in base 2^32 limbs, least significant
// first: just enough to check the long arithmetic with plain arithmetic.
class Big {
 public:
  // Reads digits as a base-62 number, most significant first, with missing low digits taken as
  // zeros up to length, so the value is in units of the last digit.
  static Big FromDigits(const Digits& digits, std::size_t length) {
    Big out;
    for (std::size_t i = 0; i < length; ++i)
      out = out.Times(62).Plus(static_cast<std::uint64_t>(i < digits.size() ? digits[i] : 0));
    return out;
  }
  // f below 2^32, so that limb * f + carry fits 64 bits.
  Big Times(std::uint32_t f) const {
    Big out;
    std::uint64_t carry = 0;
    for (std::uint32_t limb : limbs_) {
      const std::uint64_t v = std::uint64_t{limb} * f + carry;
      out.limbs_.push_back(static_cast<std::uint32_t>(v));
      carry = v >> 32;
    }
    // Whatever carry is left after the top limb becomes new limbs.
    for (; carry != 0; carry >>= 32) out.limbs_.push_back(static_cast<std::uint32_t>(carry));
    out.trim();
    return out;
  }
  Big Plus(std::uint64_t n) const {
    Big small;
    // Splits n into 32-bit limbs, least significant first; zero gives no limbs.
    for (; n != 0; n >>= 32) small.limbs_.push_back(static_cast<std::uint32_t>(n));
    return Plus(small);
  }
  Big Plus(const Big& o) const {
    Big out;
    std::uint64_t carry = 0;
    // Keeps going past the longer operand while a carry is left.
    for (std::size_t i = 0; i < std::max(limbs_.size(), o.limbs_.size()) || carry != 0; ++i) {
      const std::uint64_t v = carry + (i < limbs_.size() ? limbs_[i] : 0) + (i < o.limbs_.size() ? o.limbs_[i] : 0);
      out.limbs_.push_back(static_cast<std::uint32_t>(v));
      carry = v >> 32;
    }
    out.trim();
    return out;
  }
  // Default equality compares the limb lists, so it matches equal values only because every result
  // is trimmed.
  friend bool operator==(const Big&, const Big&) = default;

 private:
  // Drops high zero limbs; zero is the empty list.
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

TEST(LongLinspaceTest, AgreesWithPlainBigNumberArithmetic) {
  // Point i of n between A and B (integers in units of the last digit) is
  // exactly (A * (m - i) + B * i) / m: m * result + remainder must equal
  // that numerator, with no carry, for every point.
  std::mt19937 rng(20240611);
  auto random_digits = [&](std::size_t max_len) {
    Digits d(std::uniform_int_distribution<std::size_t>(1, max_len)(rng));
    for (int& x : d) x = std::uniform_int_distribution<int>(0, 61)(rng);
    return d;
  };
  // The divisions include 62^3 and 2^30, and both keep the factors m-i and i within the uint32
  // taken by Times.
  const int divisions[] = {2, 3, 61, 62, 63, 10000, 238328, 1 << 30};
  for (int round = 0; round < 1000; ++round) {
    Digits a = random_digits(40), b = random_digits(40);
    // b copies a with its last digit raised by one, capped at 61 so the two may be equal, and half
    // the time gets 0,0,0,1 appended.
    if (round % 4 == 0) {  // long shared prefixes, where borrows and carries run far
      b = a;
      b.back() = std::min(61, b.back() + 1);
      if (rng() % 2) b.insert(b.end(), {0, 0, 0, 1});
    }
    const std::size_t length = std::max(a.size(), b.size());
    // At equal lengths, comparing digit lists lexicographically matches comparing their values, so
    // a ends up the smaller.
    if (rightpad(a, length) > rightpad(b, length)) std::swap(a, b);
    const int m = divisions[round % std::size(divisions)];
    // At most three points, and never as many as m, so each i stays below m.
    const int n = std::min(m - 1, 3);
    SCOPED_TRACE(::testing::Message() << "round " << round << " m " << m);

    auto points = longLinspace(table(), a, n, b, m);
    // Equal values have nothing between them and must fail.
    if (rightpad(a, length) == rightpad(b, length)) {
      EXPECT_FALSE(points.has_value());
      continue;
    }
    ASSERT_TRUE(points.has_value()) << points.error().Message();
    ASSERT_EQ(points->size(), static_cast<std::size_t>(n));
    const Big lo = Big::FromDigits(a, length), hi = Big::FromDigits(b, length);
    for (int i = 1; i <= n; ++i) {
      const LongResult& p = (*points)[static_cast<std::size_t>(i - 1)];
      EXPECT_FALSE(p.carry);
      ASSERT_LT(p.remainder, m);
      EXPECT_TRUE(std::all_of(p.result.begin(), p.result.end(), [](int d) { return d >= 0 && d < 62; }));
      const Big got = Big::FromDigits(p.result, length)
                          .Times(static_cast<std::uint32_t>(m))
                          .Plus(static_cast<std::uint64_t>(p.remainder));
      // a*(m-i) + b*i in units of the last digit; with no carry and a remainder below m, got
      // matches it only when the point is exact.
      const Big want = lo.Times(static_cast<std::uint32_t>(m - i)).Plus(hi.Times(static_cast<std::uint32_t>(i)));
      EXPECT_TRUE(got == want) << "point " << i;
    }
  }
}

}  // namespace
}  // namespace sorvane::order
