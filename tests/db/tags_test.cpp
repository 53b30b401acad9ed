/*
 * Runs the tag functions against a real database file: adding tags, linking them to and unlinking
 * them from bookmarks, deleting tags no bookmark links, the messages that constraint failures
 * give, and listing with a filter, an order and paging. gtest builds a new TagTest for each test,
 * so each test gets a fresh TestDB holding the top-level bookmarks b1 and b2. The connection is
 * opened only after those rows exist. links() reads the link table with plain SQL, so the checks
 * do not pass through the code under test.
 */
#include <gtest/gtest.h>

#include "test_db.hpp"

namespace sorvane::db {
namespace {

using null::From;
using testing::TestDB;
using testing::TextRow;

class TagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both rows share one modified time and get order keys "1" and "2"; Insert opens a separate
    // connection for each call.
    db_.Insert("b1", std::nullopt, false, "one", "2023-01-01 00:00:00", "1");
    db_.Insert("b2", std::nullopt, false, "two", "2023-01-01 00:00:00", "2");
    conn_ = db_.Connect();
  }

  // On failure this records a non-fatal error and returns an empty list, so the comparison that
  // follows still runs and shows what came back.
  std::vector<std::string> tags(const GetTagsArgs& args) {
    auto got = GetTags(*conn_, args);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(std::vector<std::string>{});
  }
  // ORDER BY 1, 2 sorts by bookmark and then by tag, so the expected vectors do not depend on the
  // order of insertion.
  std::vector<TextRow> links() { return db_.Rows("SELECT bookmark_id, tag FROM bookmarks_tags ORDER BY 1, 2"); }

  TestDB db_;
  // Empty until SetUp fills it.
  std::optional<Connection> conn_;
};

TEST_F(TagTest, AddLinkUnlinkAndClean) {
  // "50%_off" holds both LIKE wildcards, and it is added but never linked to a bookmark.
  ASSERT_TRUE(AddTags(*conn_, {"web", "50%_off", "news"}));
  ASSERT_TRUE(LinkTags(*conn_, "b1", {"web", "news"}));
  ASSERT_TRUE(LinkTags(*conn_, "b2", {"web"}));
  EXPECT_EQ(links(), (std::vector<TextRow>{{"b1", "news"}, {"b1", "web"}, {"b2", "web"}}));

  ASSERT_TRUE(UnlinkTags(*conn_, "b1", {"web", "news"}));
  EXPECT_EQ(links(), (std::vector<TextRow>{{"b2", "web"}}));
  // web is still linked to b2; news and the never linked tag go.
  ASSERT_TRUE(CleanOrphanedTags(*conn_, {"web", "news"}));
  // An empty list deletes nothing: 50%_off, though never linked, is still listed below.
  ASSERT_TRUE(CleanOrphanedTags(*conn_, {}));
  // With no arguments the listing is descending, and "web" comes before "50%_off" because 'w'
  // sorts after '5'.
  EXPECT_EQ(tags({}), (std::vector<std::string>{"web", "50%_off"}));
  ASSERT_TRUE(CleanOrphanedTags(*conn_, {"50%_off"}));
  EXPECT_EQ(tags({}), (std::vector<std::string>{"web"}));
  // The full-text table follows the tags table.
  EXPECT_EQ(db_.Rows("SELECT tag FROM tags_fts"), std::vector<TextRow>{{"web"}});

  // Empty lists run no statement at all.
  EXPECT_TRUE(AddTags(*conn_, {}));
  EXPECT_TRUE(LinkTags(*conn_, "b1", {}));
  EXPECT_TRUE(UnlinkTags(*conn_, "b1", {}));
}

TEST_F(TagTest, ConstraintsRejectDuplicatesAndUnknowns) {
  ASSERT_TRUE(AddTags(*conn_, {"web"}));
  ASSERT_TRUE(LinkTags(*conn_, "b1", {"web"}));
  // Each call runs in turn while the vector is built, against the tag and link made above, and
  // each must fail.
  const std::vector<std::pair<std::string, Result<void>>> cases = {
      {"error while executing: UNIQUE constraint failed: tags.tag", AddTags(*conn_, {"web"})},
      {"error while executing: UNIQUE constraint failed: bookmarks_tags.bookmark_id, bookmarks_tags.tag",
       LinkTags(*conn_, "b1", {"web"})},
      {"error while executing: FOREIGN KEY constraint failed", LinkTags(*conn_, "b1", {"unknown"})},
      {"error while executing: FOREIGN KEY constraint failed", LinkTags(*conn_, "nope", {"web"})},
      {"error while executing: CHECK constraint failed: LENGTH(\"tag\") <= 128",
       AddTags(*conn_, {std::string(129, 't')})},
  };
  // ASSERT_FALSE stops the case before error() is read from a result that succeeded.
  for (const auto& [want, done] : cases) {
    SCOPED_TRACE(want);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), want);
  }
}

TEST_F(TagTest, Listing) {
  ASSERT_TRUE(AddTags(*conn_, {"alpha", "beta", "alphabet", "gamma", "a_b", "axb"}));
  struct Case {
    std::string name;
    GetTagsArgs args;
    std::vector<std::string> want;
  };
  // Ascending, "a_b" comes first because '_' sorts before 'l'. The Tags filter keeps only names
  // that exist, in the listing's order rather than the order given. A First of {1, valid, not
  // dirty} is ignored, so all six tags come back.
  const std::vector<Case> cases = {
      {"every tag, descending by default", {}, {"gamma", "beta", "axb", "alphabet", "alpha", "a_b"}},
      {"ascending", {.Direction = Direction::kAsc}, {"a_b", "alpha", "alphabet", "axb", "beta", "gamma"}},
      {"only existing ones of these", {.Tags = {"beta", "delta", "alpha"}}, {"beta", "alpha"}},
      {"substring", {.Query = From("pha"), .Direction = Direction::kAsc}, {"alpha", "alphabet"}},
      {"underscore is a wildcard", {.Query = From("a_b"), .Direction = Direction::kAsc}, {"a_b", "axb"}},
      {"after, ascending", {.After = From("alphabet"), .Direction = Direction::kAsc}, {"axb", "beta", "gamma"}},
      {"after, descending, two per page", {.After = From("beta"), .First = From(std::int64_t{2})}, {"axb", "alphabet"}},
      {"page size not supplied",
       {.Direction = Direction::kAsc, .First = null::NullInt64{1, true, false}},
       {"a_b", "alpha", "alphabet", "axb", "beta", "gamma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tags(c.args), c.want);
  }
}

}  // namespace
}  // namespace sorvane::db
