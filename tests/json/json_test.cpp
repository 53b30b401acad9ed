/*
 * Tests the JSON layer the host uses. Dump writes members in the order they were set, with no
 * whitespace, and escapes strings by fixed rules. Parse reports truncated and malformed text in
 * its own words. Read, Member, ExpectObject and ToInt64 pull typed fields out of a parsed Value.
 * Each test builds or parses a Value and compares the exact text or result.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

namespace sorvane::json {
namespace {

TEST(DumpTest, MembersInOrderWithoutBlanks) {
  Value v = Value::object();
  v["kind"] = "books";
  v["payload"] = "{}";
  v["a"] = Value::array({1, true, nullptr});
  v["n"] = -5;
  // Members come out in assignment order rather than sorted, so "kind" stays ahead of "a", and no
  // space follows a colon or comma.
  EXPECT_EQ(Dump(v), R"({"kind":"books","payload":"{}","a":[1,true,null],"n":-5})");
  EXPECT_EQ(Dump(Value::object()), "{}");
  EXPECT_EQ(Dump(Value::array()), "[]");
}

TEST(DumpTest, EscapesStringsByTheSystemRules) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"\n\r\t\b\f\x01\x1f", R"("\n\r\t\b\f\u0001\u001f")"},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"caf\u00e9 \u6f22 \U0001F4D6", "\"caf\u00e9 \u6f22 \U0001F4D6\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"cut\xe2\x80", R"("cut\ufffd\ufffd")"},      // each invalid byte on its own
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // an overlong form
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Dump(Value(c.in)), c.want);
  }
}

TEST(ParseTest, ReportsTruncatedAndInvalidInput) {
  EXPECT_EQ(Parse("").error().Message(), "unexpected end of JSON input");
  EXPECT_EQ(Parse("{\"a\":").error().Message(), "unexpected end of JSON input");
  auto bad = Parse("{x}");
  ASSERT_FALSE(bad);
  // Malformed input still fails, but the message is the layer's own: it must not carry the
  // "[json.exception" tag that the underlying library puts in its exception text.
  EXPECT_EQ(bad.error().Message().find("[json.exception"), std::string::npos);
  auto ok = Parse(R"({"b":1,"a":2})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(Dump(*ok), R"({"b":1,"a":2})") << "members keep their order";
}

TEST(ReadTest, MatchesNamesExactlyThenWithoutCase) {
  // Both "ParentId" and "parentId" are present. The exact spelling wins even though the
  // case-folded one comes first, and "url" finds "URL" only by ignoring case.
  auto v = Parse(R"({"ParentId":"folded","parentId":"exact","URL":"u"})").value();
  std::string parent;
  std::string url;
  ASSERT_TRUE(Read(v, "parentId", parent));
  ASSERT_TRUE(Read(v, "url", url));
  EXPECT_EQ(parent, "exact");
  EXPECT_EQ(url, "u");
  EXPECT_EQ(Member(v, "missing"), nullptr);
}

TEST(ReadTest, NullLeavesFieldsEmptyAndWrongTypesFail) {
  auto v = Parse(R"({"s":null,"b":null,"l":null,"n":1,"t":"x","arr":["a",1]})").value();
  std::string s = "keep";
  bool b = true;
  std::vector<std::string> l{"keep"};
  // A null member counts as success and leaves the target untouched, so the earlier "keep" and
  // true survive.
  EXPECT_TRUE(Read(v, "s", s));
  EXPECT_TRUE(Read(v, "b", b));
  EXPECT_TRUE(Read(v, "l", l));
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(b);
  EXPECT_EQ(l, std::vector<std::string>{"keep"});

  std::string from_number;
  bool from_string = false;
  std::vector<std::string> mixed;
  // A type mismatch fails with a message naming the JSON type, the field and the C++ target type.
  EXPECT_EQ(Read(v, "n", from_number).error().Message(),
            "json: cannot unmarshal number into field \"n\" of type string");
  EXPECT_FALSE(Read(v, "t", from_string));
  EXPECT_FALSE(Read(v, "arr", mixed));
  // ExpectObject rejects an array but accepts null, the same way a null member is treated as
  // absent.
  EXPECT_FALSE(ExpectObject(Parse("[]").value(), "AddBookPayload"));
  EXPECT_TRUE(ExpectObject(Parse("null").value(), "AddBookPayload"));
}

TEST(ReadTest, IntegersMustBeWholeAndInRange) {
  auto v = Parse(R"([12, 1.5, "12", 9223372036854775807, 9223372036854775808, -3])").value();
  // Only whole numbers convert: 1.5 and the string "12" fail, 9223372036854775807 (INT64_MAX)
  // fits, and one more than it fails instead of wrapping.
  EXPECT_EQ(ToInt64(v[0], "first").value(), 12);
  EXPECT_FALSE(ToInt64(v[1], "first"));
  EXPECT_FALSE(ToInt64(v[2], "first"));
  EXPECT_EQ(ToInt64(v[3], "first").value(), INT64_MAX);
  EXPECT_FALSE(ToInt64(v[4], "first"));
  EXPECT_EQ(ToInt64(v[5], "first").value(), -3);
}

}  // namespace
}  // namespace sorvane::json
