/*
 * Checks the tree queries over a fixed forest of bookmarks. GetParentAndChildren lists an item and
 * everything below it, with every row after its parent. RemoveTree deletes a subtree as one whole
 * or not at all. GetBookFolderParents gives the names from an item up to its root. The first test
 * also walks the listing backwards to remove every row one by one, which works only because of
 * that parent-first order.
 */
#include <gtest/gtest.h>

#include "test_db.hpp"

namespace sorvane::db {
namespace {

using testing::IDs;
using testing::TestDB;

// SetUp builds the forest drawn below from nine rows: top's subtree holds six descendants, while
// lone and empty are roots of their own. Only mark carries tags, and conn_ is opened after the
// inserts so each test reads the filled database.
class TreeTest : public ::testing::Test {
 protected:
  // top ─┬─ sub ─┬─ deep ── leaf
  //      │       └─ inner
  //      ├─ mark (tagged)
  //      └─ sub2
  // lone, empty
  void SetUp() override {
    const std::string t = "2023-01-01 00:00:00";
    db_.Insert("top", std::nullopt, true, "Top", t, "1");
    db_.Insert("sub", "top", true, "Sub", t, "1");
    db_.Insert("mark", "top", false, "Mark", t, "2", {"x", "y"});
    db_.Insert("sub2", "top", true, "Sub two", t, "3");
    db_.Insert("deep", "sub", true, "Deep", t, "1");
    db_.Insert("inner", "sub", false, "Inner", t, "2");
    db_.Insert("leaf", "deep", false, "Leaf", t, "1");
    db_.Insert("lone", std::nullopt, false, "Lone", t, "2");
    db_.Insert("empty", std::nullopt, true, "Empty", t, "3");
    conn_ = db_.Connect();
  }

  TestDB db_;
  std::optional<Connection> conn_;
};

TEST_F(TreeTest, ParentAndChildrenComeLevelByLevel) {
  auto all = GetParentAndChildren(*conn_, "top");
  ASSERT_TRUE(all) << all.error().Message();
  const auto ids = IDs(*all);
  // Seven is top plus sub, mark, sub2, deep, inner and leaf; lone and empty are not part of it.
  ASSERT_EQ(ids.size(), 7u);
  EXPECT_EQ(ids[0], "top");
  // Every row comes after its parent, which is what removal relies on.
  for (size_t i = 1; i < all->size(); ++i) {
    // Only ids before position i are searched, so finding the parent there proves the order; a
    // miss returns the end of that range.
    const auto parent = std::find(ids.begin(), ids.begin() + static_cast<long>(i), all->at(i).ParentID.String);
    EXPECT_NE(parent, ids.begin() + static_cast<long>(i)) << ids[i] << " before its parent";
  }
  // The parent's name comes in a column no field reads.
  const auto mark = std::find_if(all->begin(), all->end(), [](const BookDTO& b) { return b.ID == "mark"; });
  ASSERT_NE(mark, all->end());
  // mark's parent is top, yet ParentName stays invalid.
  EXPECT_FALSE(mark->ParentName.Valid);
  // Tags come joined by a comma in no fixed order.
  EXPECT_TRUE(mark->Tags == "x,y" || mark->Tags == "y,x") << mark->Tags;

  // Removing from the end never meets a child that is still there.
  ASSERT_TRUE(UnlinkTags(*conn_, "mark", {"x", "y"}));
  for (auto it = all->rbegin(); it != all->rend(); ++it) {
    // Unlinking mark's tags first matters, since a tag link holds its bookmark, as RemoveTree
    // shows below. Folders and bookmarks take different removal calls, chosen by IsFolder.
    auto removed = it->IsFolder ? RemoveFolder(*conn_, it->ID) : RemoveBook(*conn_, it->ID);
    ASSERT_TRUE(removed) << it->ID << ": " << removed.error().Message();
  }
  // Of the nine rows, only the two other roots remain.
  EXPECT_EQ(db_.Rows("SELECT id FROM bookmarks ORDER BY id"), (std::vector<testing::TextRow>{{"empty"}, {"lone"}}));
}

TEST_F(TreeTest, RemoveTreeTakesTheWholeSubtreeOrNothing) {
  const auto ids = [&] { return db_.Rows("SELECT id FROM bookmarks ORDER BY id"); };
  const auto before = ids();
  // A tag link below still holds its bookmark.
  auto held = RemoveTree(*conn_, "top");
  ASSERT_FALSE(held);
  // The failure undoes all of it: no row of the subtree is gone, not even untagged ones such as
  // deep.
  EXPECT_EQ(held.error().Message(), "error while executing: FOREIGN KEY constraint failed");
  EXPECT_EQ(ids(), before);

  // sub has no tagged row below it, so sub, deep, inner and leaf all go; nine rows minus these
  // four and lone leaves four.
  ASSERT_TRUE(RemoveTree(*conn_, "sub"));
  ASSERT_TRUE(RemoveTree(*conn_, "lone"));
  // An id with no row succeeds and removes nothing.
  ASSERT_TRUE(RemoveTree(*conn_, "missing"));
  EXPECT_EQ(ids(), (std::vector<testing::TextRow>{{"empty"}, {"mark"}, {"sub2"}, {"top"}}));
  // The full-text table follows: four rows, one for each remaining bookmark.
  EXPECT_EQ(db_.Rows("SELECT COUNT(*) FROM bookmarks_fts"), std::vector<testing::TextRow>{{"4"}});
}

TEST_F(TreeTest, SmallTrees) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"lone", {"lone"}},
      {"empty", {"empty"}},
      {"sub", {"sub", "deep", "inner", "leaf"}},
      {"missing", {}},
  };
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    auto got = GetParentAndChildren(*conn_, id);
    ASSERT_TRUE(got) << got.error().Message();
    auto ids = IDs(*got);
    // deep and inner are siblings: their relative order is SQLite's.
    if (ids.size() == 4 && ids[1] == "inner") std::swap(ids[1], ids[2]);
    EXPECT_EQ(ids, want);
  }
}

TEST_F(TreeTest, NamesFromTheItemUpToTheTop) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"leaf", {"Leaf", "Deep", "Sub", "Top"}},
      {"mark", {"Mark", "Top"}},
      {"lone", {"Lone"}},
      {"missing", {}},
  };
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    // Names run from the item itself up to its root; an unknown id gives an empty list rather than
    // an error.
    EXPECT_EQ(GetBookFolderParents(*conn_, id).value(), want);
  }
}

}  // namespace
}  // namespace sorvane::db
