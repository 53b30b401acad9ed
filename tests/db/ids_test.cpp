/*
 * Checks FindIDsByPrefix against five rows. Matching ignores case, and the kind filter keeps only
 * folders or only non-folders. A '%' or '_' in a prefix is taken literally, and results come in
 * byte order of the ID, so upper case sorts first.
 */
#include <gtest/gtest.h>

#include "test_db.hpp"

namespace sorvane::db {
namespace {

using testing::TestDB;

// Returns the IDs found, in the order given. An error is reported as a test failure and yields an
// empty list, so the comparison fails too.
std::vector<std::string> found(Connection& conn, std::string_view prefix, ItemKind kind, std::int64_t limit = 10) {
  auto rows = FindIDsByPrefix(conn, prefix, kind, limit);
  EXPECT_TRUE(rows) << rows.error().Message();
  std::vector<std::string> ids;
  for (const auto& row : rows.value_or(std::vector<IDPrefixRow>{})) ids.push_back(row.ID);
  return ids;
}

TEST(IDPrefixTest, FindsByTheStartOfTheIDIgnoringCase) {
  TestDB db;
  db.Insert("abcd0001", std::nullopt, true, "folder", "2023-01-01 00:00:00", "1");
  db.Insert("abcd0002", std::nullopt, false, "book", "2023-01-01 00:00:00", "2");
  db.Insert("ABCD0003", std::nullopt, false, "upper", "2023-01-01 00:00:00", "3");
  db.Insert("abce0004", std::nullopt, false, "next", "2023-01-01 00:00:00", "4");
  db.Insert("abc%0005", std::nullopt, false, "wildcard", "2023-01-01 00:00:00", "5");
  Connection conn = db.Connect();

  const struct {
    std::string prefix;
    ItemKind kind;
    std::vector<std::string> want;
  } cases[] = {
      {"abcd", ItemKind::kAny, {"ABCD0003", "abcd0001", "abcd0002"}},
      {"ABCD", ItemKind::kAny, {"ABCD0003", "abcd0001", "abcd0002"}},
      {"abcd", ItemKind::kBook, {"ABCD0003", "abcd0002"}},
      {"abcd", ItemKind::kFolder, {"abcd0001"}},
      {"abcd0002", ItemKind::kAny, {"abcd0002"}},
      {"abc%", ItemKind::kAny, {"abc%0005"}},  // no wildcard: a range of text
      {"abc_", ItemKind::kAny, {}},
      {"zzzz", ItemKind::kAny, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(found(conn, c.prefix, c.kind), c.want);
  }
  // With a limit of 2 only the first two in byte order come back: 'A' sorts before 'a' and '%'
  // before 'd', so abcd0001 is cut off.
  EXPECT_EQ(found(conn, "abc", ItemKind::kAny, 2), (std::vector<std::string>{"ABCD0003", "abc%0005"}));
}

}  // namespace
}  // namespace sorvane::db
