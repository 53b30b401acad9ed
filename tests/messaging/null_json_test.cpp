/*
 * Checks how NullString and NullInt64 map to and from JSON: output depends on Valid alone, reading
 * sets Valid and leaves Dirty as it was, and Read treats an absent object member like a null one.
 */
#include "messaging/null_json.hpp"

#include <gtest/gtest.h>

namespace sorvane::messaging {
namespace {

using null::NullInt64;
using null::NullString;

TEST(NullStringTest, WritesValueOrNullWhateverDirtySays) {
  EXPECT_EQ(MarshalJSON(NullString{"a<b", true, false}), R"("a\u003cb")");
  EXPECT_EQ(MarshalJSON(NullString{"", false, true}), "null");
  EXPECT_EQ(MarshalJSON(NullString{"stale", false, false}), "null");
  EXPECT_EQ(MarshalJSON(NullInt64{12, true, false}), "12");
  EXPECT_EQ(MarshalJSON(NullInt64{12, false, true}), "null");
  EXPECT_EQ(json::Dump(ToJSON(NullString{"x", true, true})), R"("x")");
  EXPECT_EQ(json::Dump(ToJSON(NullInt64{})), "null");
}

TEST(NullStringTest, ReadingJsonSetsValidButNeverDirty) {
  NullString s{"old", true, true};
  ASSERT_TRUE(UnmarshalJSON(s, "null"));
  EXPECT_EQ(s, (NullString{"old", false, true})) << "null keeps the stored text and Dirty";

  NullString quoted;
  // A quoted "null" is a JSON string, so it is kept as text with Valid true.
  ASSERT_TRUE(UnmarshalJSON(quoted, R"("null")"));
  EXPECT_EQ(quoted, (NullString{"null", true, false}));

  NullString wrong{"keep", false, false};
  EXPECT_FALSE(UnmarshalJSON(wrong, "12"));
  EXPECT_EQ(wrong, (NullString{"keep", true, false})) << "Valid is set before decoding fails";
}

TEST(NullInt64Test, ReadsWholeNumbersOnly) {
  NullInt64 n;
  ASSERT_TRUE(UnmarshalJSON(n, "12"));
  EXPECT_EQ(n, (NullInt64{12, true, false}));
  NullInt64 s;
  EXPECT_FALSE(UnmarshalJSON(s, R"("12")"));
  NullInt64 f;
  // A fraction is refused like a string, yet Valid is already true while Int64 keeps its zero.
  EXPECT_FALSE(UnmarshalJSON(f, "1.5"));
  EXPECT_TRUE(f.Valid);
  EXPECT_EQ(f.Int64, 0);
}

TEST(NullStringTest, MissingMemberAndNullMemberLookAlike) {
  auto object = json::Parse(R"({"name":null,"first":3})").value();
  NullString name;
  NullString absent;
  NullInt64 first;
  ASSERT_TRUE(Read(object, "name", name));
  ASSERT_TRUE(Read(object, "description", absent));
  // The object holds "first", yet the lookup under "First" still finds 3.
  ASSERT_TRUE(Read(object, "First", first));
  EXPECT_EQ(name, NullString{});
  EXPECT_EQ(absent, NullString{});
  EXPECT_EQ(first, (NullInt64{3, true, false}));
}

}  // namespace
}  // namespace sorvane::messaging
