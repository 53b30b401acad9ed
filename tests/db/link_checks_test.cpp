/*
 * Tests how link checks are stored and read back. RecordLinkChecks keeps one row per bookmark, and
 * only for its current URL. GetLinkCheck and GetLinkChecks read those rows, GetBooks filters by
 * health, and GetLinkTargets picks the bookmarks to check. Each test starts from two nested
 * folders and three bookmarks, and reads link_checks directly to see what was stored.
 */
#include <gtest/gtest.h>

#include <set>

#include "test_db.hpp"

namespace sorvane::db {
namespace {

using null::From;
using testing::IDs;
using testing::TestDB;
using testing::TextRow;

// The IDs of the bookmarks to check, in order.
std::vector<std::string> targetIDs(Transaction& tx, NullString folder, NullInt64 older) {
  std::vector<std::string> out;
  auto targets = GetLinkTargets(tx, folder, older);
  EXPECT_TRUE(targets.has_value());
  if (targets) {
    for (const LinkTarget& target : *targets) out.push_back(target.ID);
  }
  return out;
}

// Two folders, one inside the other, and bookmarks at each level.
class LinkChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Exec(R"sql(INSERT INTO "bookmarks"("id", "parent_id", "is_folder", "name", "url", "order") VALUES
      ('f1', NULL, 1, 'Top', NULL, '1'), ('f2', 'f1', 1, 'Inner', NULL, '1'),
      ('b1', NULL, 0, 'one', 'https://one.test/', '2'), ('b2', 'f1', 0, 'two', 'https://two.test/', '2'),
      ('b3', 'f2', 0, 'three', 'ftp://three.test/', '1'))sql");
  }

  // Returns every stored check as text with NULLs spelled out, sorted by bookmark so that
  // comparisons do not depend on insert order.
  std::vector<TextRow> checks() const {
    return db_.Rows(R"sql(SELECT "bookmark_id", "url", "outcome", IFNULL("status", 'NULL'), IFNULL("final_url", 'NULL'),
      IFNULL("error", 'NULL') FROM "link_checks" ORDER BY "bookmark_id")sql");
  }

  // Opens its own connection and returns the IDs that GetBooks lists for one health value, with
  // every other argument left at its default.
  std::vector<std::string> listed(Health health) {
    auto conn = db_.Connect();
    GetBooksArgs args;
    args.Health = health;
    return IDs(GetBooks(conn, args).value());
  }

  TestDB db_;
};

TEST_F(LinkChecksTest, RecordsKeepOnlyTheLastCheckOfTheCurrentURL) {
  auto conn = db_.Connect();
  // Of these five checks, only b2's check of its current URL and b1's check are kept; the old URL,
  // the unknown ID and the folder are dropped.
  ASSERT_TRUE(RecordLinkChecks(
      conn,
      {
          {"b1", "https://one.test/", LinkOutcome::kOK, From(200), {}, {}},
          // Checked before the bookmark got another URL, or removed since.
          {"b2", "https://old.test/", LinkOutcome::kGone, From(404), {}, {}},
          {"gone", "https://one.test/", LinkOutcome::kOK, From(200), {}, {}},
          {"f1", "https://one.test/", LinkOutcome::kOK, From(200), {}, {}},
          {"b2", "https://two.test/", LinkOutcome::kRedirected, From(200), From(std::string("https://2.test/")), {}},
      }));
  // A later check of the same bookmark and URL replaces the earlier one, so b1 ends as an error
  // with no status.
  ASSERT_TRUE(RecordLinkChecks(
      conn, {{"b1", "https://one.test/", LinkOutcome::kError, {}, {}, From(std::string("connection reset"))}}));
  EXPECT_EQ(checks(),
            (std::vector<TextRow>{{"b1", "https://one.test/", "error", "NULL", "NULL", "connection reset"},
                                  {"b2", "https://two.test/", "redirected", "200", "https://2.test/", "NULL"}}));
  auto last = GetLinkCheck(conn, "b2").value();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->Check.FinalURL.String, "https://2.test/");
  // Only the length of the check time is compared, since its value depends on when the test runs.
  EXPECT_EQ(last->Checked.size(), 19u);

  // b1's OK was replaced by its error, so no bookmark is OK. b3 was never checked, and folders are
  // not listed.
  const struct {
    Health health;
    std::vector<std::string> want;
  } cases[] = {
      {Health::kError, {"b1"}}, {Health::kRedirected, {"b2"}}, {Health::kGone, {}},
      {Health::kOK, {}},        {Health::kUnchecked, {"b3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.health));
    EXPECT_EQ(listed(c.health), c.want);
  }

  // A new URL is unchecked until it is checked; the row goes with its bookmark.
  db_.Exec(R"sql(UPDATE "bookmarks" SET "url" = 'https://new.test/' WHERE "id" = 'b2')sql");
  // b2's stored check is for its old URL, so b2 counts as unchecked again and is listed after b3.
  EXPECT_EQ(listed(Health::kUnchecked), (std::vector<std::string>{"b3", "b2"}));
  EXPECT_FALSE(GetLinkCheck(conn, "b2").value().has_value());
  db_.Exec(R"sql(DELETE FROM "bookmarks" WHERE "id" = 'b1')sql");
  EXPECT_EQ(db_.Rows(R"sql(SELECT "bookmark_id" FROM "link_checks")sql"), (std::vector<TextRow>{{"b2"}}));
}

// Many IDs at once, over several statements: each bookmark with a check of
// its current URL once, unknown IDs and checks of an old URL left out.
TEST_F(LinkChecksTest, ChecksOfManyBookmarksAreReadTogether) {
  std::string values;
  std::vector<LinkCheck> recorded;
  std::vector<std::string> asked{"unknown", "b1"};
  // Builds 450 bookmarks and checks every third one: m0, m3 up to m447, 150 in all. Their order
  // keys start with z, so they sort after the fixture's.
  for (int i = 0; i < 450; ++i) {
    const std::string id = "m" + std::to_string(i);
    values += (values.empty() ? "" : ",") + ("('" + id + "', NULL, 0, 'm', 'https://m.test/" + std::to_string(i) +
                                             "', 'z" + std::to_string(i) + "')");
    // Every third is checked; the first changes its URL afterwards.
    if (i % 3 == 0) {
      recorded.push_back({id, "https://m.test/" + std::to_string(i), LinkOutcome::kGone, From(404), {}, {}});
    }
    asked.push_back(id);
  }
  db_.Exec(R"sql(INSERT INTO "bookmarks"("id", "parent_id", "is_folder", "name", "url", "order") VALUES )sql" + values);
  auto conn = db_.Connect();
  ASSERT_TRUE(RecordLinkChecks(conn, recorded));
  ASSERT_TRUE(RecordLinkChecks(conn, {{"b1", "https://one.test/", LinkOutcome::kOK, From(200), {}, {}}}));
  db_.Exec(R"sql(UPDATE "bookmarks" SET "url" = 'https://moved.test/' WHERE "id" = 'm0')sql");

  auto found = GetLinkChecks(conn, asked);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  std::set<std::string> ids;
  for (const LinkCheckRow& row : *found) {
    EXPECT_TRUE(ids.insert(row.Check.BookID).second) << row.Check.BookID;
    EXPECT_EQ(row.Check.Outcome, row.Check.BookID == "b1" ? LinkOutcome::kOK : LinkOutcome::kGone);
  }
  // m0 is left out because its URL moved after the check, and 'unknown' has no bookmark. That
  // leaves the 149 other multiples of three plus b1.
  std::set<std::string> want{"b1"};
  for (int i = 3; i < 450; i += 3) want.insert("m" + std::to_string(i));
  EXPECT_EQ(ids, want);
  // An empty list of IDs yields an empty result, not an error.
  EXPECT_TRUE(GetLinkChecks(conn, {}).value().empty());
}

TEST_F(LinkChecksTest, TargetsBelowAFolderAndNotCheckedLately) {
  auto conn = db_.Connect();
  // With no folder, every bookmark is a target and no folder is. A folder includes the bookmarks
  // in folders nested inside it.
  EXPECT_EQ(targetIDs(conn, {}, {}), (std::vector<std::string>{"b1", "b2", "b3"}));
  EXPECT_EQ(targetIDs(conn, From(std::string("f1")), {}), (std::vector<std::string>{"b2", "b3"}));
  EXPECT_EQ(targetIDs(conn, From(std::string("f2")), {}), (std::vector<std::string>{"b3"}));
  ASSERT_TRUE(RecordLinkChecks(conn, {{"b1", "https://one.test/", LinkOutcome::kOK, From(200), {}, {}}}));
  db_.Exec(R"sql(INSERT INTO "link_checks"("bookmark_id", "url", "checked", "outcome") VALUES
    ('b2', 'https://two.test/', datetime('now', '-2 days'), 'ok'))sql");
  // The second argument is an age in seconds. At an hour, b1, checked just now, is skipped, while
  // b2's two-day-old check is not; at three days both are skipped, leaving only b3, which was
  // never checked.
  EXPECT_EQ(targetIDs(conn, {}, From(std::int64_t{3600})), (std::vector<std::string>{"b2", "b3"}));
  EXPECT_EQ(targetIDs(conn, {}, From(std::int64_t{3 * 86400})), (std::vector<std::string>{"b3"}));
}

}  // namespace
}  // namespace sorvane::db
