#include "order/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "order/arithmetic.hpp"

namespace sorvane::order {
namespace {

constexpr const char* kInseparable =
    "error finding string between strings: start and end strings lexicographically inseparable";

// One call of a key operation: End(a), Start(b) or Between(a, b), and the
// key or the full error message it should give.
struct Call {
  const char* op;
  std::string a, b;
  std::string want;

  errors::Result<std::string> Run() const {
    const std::string_view name = op;
    return name == "end" ? End(a) : name == "start" ? Start(b) : Between(a, b);
  }
  std::string Trace() const { return std::string(op) + " '" + a + "' '" + b + "'"; }
};

TEST(KeyTest, WorkedExamples) {
  EXPECT_EQ(Initial().value(), "00Npd");
  const Call calls[] = {
      {"end", "1", "", "10NRn"},
      {"end", "00Npd", "", "00lf7"},
      {"start", "", "00Npd", "00009"},
      {"between", "a", "b", "aV"},
      {"between", "1", "3", "20"},
      {"between", "1", "2", "1V"},
      {"between", "00001", "00002", "00001V"},
      {"between", "00Npd", "00lf7", "00ZkN"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.Trace());
    auto got = c.Run();
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(KeyTest, StartRepeatedFromTheInitialKey) {
  std::string key = Initial().value();
  std::vector<std::string> chain;
  for (int i = 0; i < 4; ++i) {
    key = Start(key).value();
    chain.push_back(key);
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"00009", "0000003", "000000001", "00000000000O"}));
}

TEST(KeyTest, Failures) {
  const Call calls[] = {
      {"between", "00Npd", "00Npd", kInseparable},
      {"between", "1", "10", kInseparable},
      {"start", "", "0", kInseparable},
      {"start", "", "00", kInseparable},
      {"between", "b", "a", "b cannot be less than a"},
      {"between", "a-", "b", "error finding string between strings: cannot map between symbol and number"},
      {"start", "", "a-b", "error finding string between strings: cannot map between symbol and number"},
      {"end", "a b", "", "error finding string between strings: cannot map between symbol and number"},
      // Bytes past 'z' sort after the padded upper end and never reach the
      // conversion.
      {"end", "z\x7f", "", "b cannot be less than a"},
      {"end", "\xff", "", "b cannot be less than a"},
      // The empty key sorts below every other key: nothing fits before it.
      {"start", "", "", kInseparable},
      {"between", "", "", kInseparable},
      {"between", "1", "", "b cannot be less than a"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.Trace());
    auto got = c.Run();
    ASSERT_FALSE(got.has_value()) << "made " << *got;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(KeyTest, EmptyLowerKeyAndOpenEnds) {
  // An empty lower key counts as the first symbol: still below every key.
  EXPECT_EQ(Between("", "1").value(), "0V");
  EXPECT_EQ(End("").value(), Initial().value());
}

TEST(SymbolTableBetweenTest, SeveralKeysAndBadCounts) {
  const SymbolTable table = MakeSymbolTable(kAlphabet).value();
  auto keys = table.Between("1", "2", 3, 0, 4);
  ASSERT_TRUE(keys.has_value()) << keys.error().Message();
  EXPECT_EQ(*keys, (std::vector<std::string>{"1G", "1V", "1l"}));
  EXPECT_EQ(table.Between("1", "2", 0, 0, 4).value(), std::vector<std::string>{"1V"}) << "no count means one";

  EXPECT_EQ(table.Between("1", "2", -1, 0, 4).error().Message(), "invalid number of keys, divisions or kept digits");
  EXPECT_EQ(table.Between("1", "2", 1, 0, -4).error().Message(), "invalid number of keys, divisions or kept digits");
  // With a single division the point is the upper key itself; the key made
  // from it ("10") is refused rather than returned out of order.
  EXPECT_EQ(table.Between("0", "1", 1, 1, 4).error().Message(),
            "error finding string between strings: new key does not sort strictly between its neighbours");
}

TEST(KeyTest, LongDamagedKeysStillGiveKeysInOrder) {
  // A megabyte of key, as a damaged database row might hold.
  const std::string zeros_then_one = std::string(1 << 20, '0') + "1";
  const std::string z_run(1 << 20, 'z');
  struct Case {
    const char* name;
    std::string a, b;
  };
  const Case cases[] = {
      {"between shared prefix", zeros_then_one, zeros_then_one + "1"},
      {"between far apart", zeros_then_one, z_run},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Between(c.a, c.b);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_TRUE(c.a < *got && *got < c.b);
  }
  auto before = Start(zeros_then_one);
  ASSERT_TRUE(before.has_value());
  EXPECT_LT(*before, zeros_then_one);
  auto after = End(z_run);
  ASSERT_TRUE(after.has_value());
  EXPECT_GT(*after, z_run);
}

// Grows one sorted sibling list by random appends, prepends and inserts,
// the way the core API would, and checks every new key against its
// neighbours by byte comparison.
TEST(KeyPropertyTest, RandomEditsKeepTheListStrictlySorted) {
  std::mt19937 rng(7);
  for (int run = 0; run < 20; ++run) {
    std::vector<std::string> keys = {Initial().value()};
    for (int step = 0; step < 300; ++step) {
      const unsigned choice = rng() % 4;
      std::size_t at;
      errors::Result<std::string> made;
      if (choice == 0) {
        at = keys.size();
        made = End(keys.back());
      } else if (choice == 1) {
        at = 0;
        made = Start(keys.front());
      } else {
        if (keys.size() < 2) continue;
        at = 1 + rng() % (keys.size() - 1);
        made = Between(keys[at - 1], keys[at]);
      }
      ASSERT_TRUE(made.has_value()) << made.error().Message();
      if (at > 0) {
        ASSERT_LT(keys[at - 1], *made);
      }
      if (at < keys.size()) {
        ASSERT_LT(*made, keys[at]);
      }
      keys.insert(keys.begin() + static_cast<long>(at), *made);
    }
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end());
  }
}

// Arbitrary keys over the alphabet, trailing zeros and runs of z included:
// every call either fails or gives a key strictly inside its bounds.
TEST(KeyPropertyTest, ArbitraryKeysGiveKeysInsideTheirBoundsOrFail) {
  std::mt19937 rng(11);
  auto random_key = [&] {
    std::string key(rng() % 12, '0');
    for (char& ch : key) {
      const unsigned pick = rng() % 8;
      ch = pick == 0 ? '0' : pick == 1 ? 'z' : kAlphabet[rng() % kAlphabet.size()];
    }
    return key;
  };
  for (int round = 0; round < 5000; ++round) {
    std::string a = random_key(), b = random_key();
    if (b < a) std::swap(a, b);
    SCOPED_TRACE("'" + a + "' '" + b + "'");
    if (auto got = Between(a, b)) {
      EXPECT_TRUE(a < *got && *got < b) << *got;
    }
    if (auto got = Start(b)) {
      EXPECT_LT(*got, b);
    }
    if (auto got = End(a)) {
      EXPECT_GT(*got, a);
    }
    const bool zero_valued = std::all_of(b.begin(), b.end(), [](char ch) { return ch == '0'; });
    EXPECT_EQ(Start(b).has_value(), !zero_valued);
    EXPECT_TRUE(End(a).has_value());
  }
}

}  // namespace
}  // namespace sorvane::order
