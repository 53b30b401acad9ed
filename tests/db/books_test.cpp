#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "db/migrate.hpp"
#include "test_db.hpp"

namespace sorvane::db {
namespace {

using null::From;
using testing::IDs;
using testing::TestDB;
using testing::TextRow;

struct Item {
  std::string id;
  std::optional<std::string> parent;
  bool folder;
  std::string name;
  std::string modified;
  std::string order;
  std::vector<std::string> tags;
  std::optional<std::string> url = std::nullopt;
  std::optional<std::string> description = std::nullopt;
};

// Equal names, equal creation seconds and equal order keys on purpose: the
// listing must break every tie the same way the paging cursor does.
const std::vector<Item> kItems = {
    {"f1", std::nullopt, true, "Work", "2023-01-01 09:00:00", "1", {}},
    {"f2", std::nullopt, true, "Home", "2023-01-01 09:00:00", "2", {}},
    {"f3", "f1", true, "Sub", "2023-01-01 09:00:00", "5", {}},
    {"t1", std::nullopt, false, "Top link", "2023-01-03 00:00:00", "3", {}},
    {"b5", "f1", false, "beta", "2023-01-01 10:00:00", "1", {"a", "b", "c"}, "https://b5.example/kestrel-nest"},
    {"b2", "f1", false, "alpha", "2023-01-01 10:00:00", "2", {"a"}, std::nullopt, "Seen a KESTREL today"},
    {"b9", "f1", false, "beta", "2023-01-02 10:00:00", "2", {}},
    {"b7", "f1", false, "Kestrel watch", "2023-01-01 10:00:00", "3", {"b"}},
    {"b3", "f3", false, "50% off", "2023-01-04 00:00:00", "1", {}},
    {"b4", "f3", false, "500 off", "2023-01-01 10:00:00", "2", {}},
    {"b8", "f2", false, "beta", "2023-01-02 10:00:00", "1", {"c"}},
};

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Item& item : kItems) {
      db_.Insert(item.id, item.parent, item.folder, item.name, item.modified, item.order, item.tags);
      if (item.url) db_.Exec("UPDATE bookmarks SET url = ? WHERE id = ?", {*item.url, item.id});
      if (item.description) db_.Exec("UPDATE bookmarks SET description = ? WHERE id = ?", {*item.description, item.id});
    }
    conn_ = db_.Connect();
  }

  std::vector<BookDTO> list(const GetBooksArgs& args) {
    auto books = GetBooks(*conn_, args);
    EXPECT_TRUE(books) << books.error().Message();
    return books ? *books : std::vector<BookDTO>{};
  }

  TestDB db_;
  std::optional<Connection> conn_;
};

GetBooksArgs manual() {
  GetBooksArgs args;
  args.Order = Order::kManual;
  args.Direction = Direction::kAsc;
  return args;
}

TEST_F(ListingTest, Filters) {
  struct Case {
    std::string name;
    std::function<void(GetBooksArgs&)> set;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"everything", [](GetBooksArgs&) {}, {"b3", "b5", "b8", "f1", "b2", "b4", "b9", "f2", "b7", "t1", "f3"}},
      {"children of a folder", [](GetBooksArgs& a) { a.ParentID = From("f1"); }, {"b5", "b2", "b9", "b7", "f3"}},
      {"top level", [](GetBooksArgs& a) { a.ParentID = NullString{"", false, true}; }, {"f1", "f2", "t1"}},
      {"parent given but not supplied",
       [](GetBooksArgs& a) { a.ParentID = NullString{"f3", true, false}; },
       {"b3", "b5", "b8", "f1", "b2", "b4", "b9", "f2", "b7", "t1", "f3"}},
      {"bookmarks at the top level",
       [](GetBooksArgs& a) {
         a.IncludeBookmarks = true;
         a.ParentID = NullString{"", false, true};
       },
       {"t1"}},
      {"folders only", [](GetBooksArgs& a) { a.IncludeFolders = true; }, {"f1", "f2", "f3"}},
      {"both kinds",
       [](GetBooksArgs& a) {
         a.IncludeBookmarks = a.IncludeFolders = true;
         a.ParentID = From("f3");
       },
       {"b3", "b4"}},
      {"search in name, description and URL, any case",
       [](GetBooksArgs& a) { a.Query = From("kestrel"); },
       {"b5", "b2", "b7"}},
      {"percent in the query is a wildcard", [](GetBooksArgs& a) { a.Query = From("50%"); }, {"b3", "b4"}},
      {"query given but not supplied",
       [](GetBooksArgs& a) { a.Query = NullString{"zzz", true, false}; },
       {"b3", "b5", "b8", "f1", "b2", "b4", "b9", "f2", "b7", "t1", "f3"}},
      {"any of the tags, each row once", [](GetBooksArgs& a) { a.Tags = {"a", "b"}; }, {"b5", "b2", "b7"}},
      {"unknown tag", [](GetBooksArgs& a) { a.Tags = {"zzz"}; }, {}},
      {"one id", [](GetBooksArgs& a) { a.ID = "b9"; }, {"b9"}},
      {"limit", [](GetBooksArgs& a) { a.First = From(std::int64_t{2}); }, {"b3", "b5"}},
      {"limit not supplied",
       [](GetBooksArgs& a) { a.First = null::NullInt64{2, true, false}; },
       {"b3", "b5", "b8", "f1", "b2", "b4", "b9", "f2", "b7", "t1", "f3"}},
      {"unknown cursor", [](GetBooksArgs& a) { a.After = From("nope"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetBooksArgs args = manual();
    c.set(args);
    EXPECT_EQ(IDs(list(args)), c.want);
  }
}

TEST(SearchTest, AnyLengthMatchesWhatLikeMatchesInNameDescriptionOrURL) {
  TestDB db;
  struct Bookmark {
    std::string id, name, url;
    std::optional<std::string> description;
  };
  const std::vector<Bookmark> rows = {
      {"jp", "日本語の本", "https://example.jp/", std::nullopt},
      {"fr", "ÉCOLE", "https://ecole.example/", "une école"},
      {"de", "ÜBER uns", "https://about.example/", std::nullopt},
      {"eu", "Price 5€", "https://shop.example/", std::nullopt},
      {"smile", "party 😀", "https://party.example/", std::nullopt},
      {"kes", "Kestrel", "https://birds.example/", "a small falcon"},
      {"pct", "50% off", "https://sale.example/x_y", std::nullopt},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const Bookmark& b = rows[i];
    db.Exec("INSERT INTO bookmarks (id, is_folder, name, url, description, \"order\") VALUES (?, 0, ?, ?, ?, ?)",
            {b.id, b.name, b.url, b.description ? Param(*b.description) : Param(nullptr), std::to_string(i)});
  }
  Connection conn = db.Connect();
  const auto sorted = [](std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // Case folds for ASCII letters only, as SQLite's LIKE does, whichever way
  // the search runs: "ü" does not find "ÜBER" and "über" does not either.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"日本", {"jp"}},
      {"本", {"jp"}},
      {"日本語", {"jp"}},
      {"€", {"eu"}},
      {"5€", {"eu"}},
      {"😀", {"smile"}},
      {"é", {"fr"}},
      {"É", {"fr"}},
      {"éCOLE", {"fr"}},
      {"Ü", {"de"}},
      {"ü", {}},
      {"über", {}},
      {"ÜBER", {"de"}},
      {"ke", {"kes"}},
      {"KE", {"kes"}},
      {"FALCON", {"kes"}},
      {"x_y", {"pct"}},
      {"0%", {"pct"}},
      {"_", {"de", "eu", "fr", "jp", "kes", "pct", "smile"}},
      {"q", {}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    GetBooksArgs args = manual();
    args.Query = From(text);
    const auto found = sorted(IDs(GetBooks(conn, args).value()));
    EXPECT_EQ(found, want);
    EXPECT_EQ(found, testing::LikeIDs(conn, text));
  }
}

TEST_F(ListingTest, RowsCarryParentNameAndTags) {
  GetBooksArgs args = manual();
  args.ID = "b5";
  const auto books = list(args);
  ASSERT_EQ(books.size(), 1u);
  BookDTO want{"b5",
               NullString{"https://b5.example/kestrel-nest", true, false},
               "beta",
               NullString{},
               NullString{"f1", true, false},
               false,
               "1",
               NullString{"Work", true, false},
               books[0].Tags};
  EXPECT_EQ(books[0], want);
  std::vector<std::string> tags;
  std::istringstream joined(want.Tags);
  for (std::string tag; std::getline(joined, tag, ',');) tags.push_back(tag);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "c"}));

  args.ID = "t1";
  EXPECT_EQ(list(args).at(0), (BookDTO{"t1", NullString{"https://example.com/t1", true, false}, "Top link",
                                       NullString{}, NullString{}, false, "3", NullString{}, ""}));
  args.ID = "f3";
  EXPECT_EQ(list(args).at(0), (BookDTO{"f3", NullString{}, "Sub", NullString{}, NullString{"f1", true, false}, true,
                                       "5", NullString{"Work", true, false}, ""}));
}

// Pages of every size, in every order and direction, put together are the
// whole listing: nothing skipped, nothing repeated, ties in id order.
TEST_F(ListingTest, PagesConcatenateToTheWholeListing) {
  const std::vector<std::pair<std::string, Order>> orders = {
      {"name", Order::kName}, {"modified", Order::kModified}, {"manual", Order::kManual}};
  const std::vector<std::pair<std::string, Direction>> directions = {{"asc", Direction::kAsc},
                                                                     {"desc", Direction::kDesc}};
  const std::vector<std::function<void(GetBooksArgs&)>> filters = {
      [](GetBooksArgs&) {},
      [](GetBooksArgs& a) { a.ParentID = From("f1"); },
  };
  for (const auto& [order_name, order] : orders) {
    for (const auto& [direction_name, direction] : directions) {
      for (size_t f = 0; f < filters.size(); ++f) {
        GetBooksArgs args;
        args.Order = order;
        args.Direction = direction;
        filters[f](args);

        // The model: sort by the column, ties by id ascending.
        std::vector<Item> items;
        for (const Item& item : kItems) {
          if (!args.ParentID.Dirty || item.parent == args.ParentID.String) items.push_back(item);
        }
        const auto key = [&](const Item& i) {
          return order == Order::kName ? i.name : order == Order::kModified ? i.modified : i.order;
        };
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
          if (key(a) != key(b)) return direction == Direction::kAsc ? key(a) < key(b) : key(a) > key(b);
          return a.id < b.id;
        });
        std::vector<std::string> want;
        for (const Item& item : items) want.push_back(item.id);

        SCOPED_TRACE(order_name + " " + direction_name + " filter " + std::to_string(f));
        ASSERT_EQ(IDs(list(args)), want);
        for (std::int64_t size = 1; size <= 3; ++size) {
          SCOPED_TRACE("page size " + std::to_string(size));
          GetBooksArgs page = args;
          page.First = From(size);
          std::vector<std::string> walked;
          for (int guard = 0; guard < 20; ++guard) {
            const auto ids = IDs(list(page));
            walked.insert(walked.end(), ids.begin(), ids.end());
            if (ids.size() < static_cast<size_t>(size)) break;
            page.After = From(ids.back());
          }
          EXPECT_EQ(walked, want);
        }
      }
    }
  }
}

// --- Writes -------------------------------------------------------------------

class WriteTest : public ::testing::Test {
 protected:
  TestDB db_;
  Connection conn_ = db_.Connect();

  std::vector<TextRow> row(const std::string& id) {
    return db_.Rows("SELECT name, url, description, parent_id, is_folder, \"order\" FROM bookmarks WHERE id = ?", {id});
  }
  std::string add(const std::string& name, const NullString& parent = {}, const std::string& order = "0") {
    auto id = AddBook(conn_, "https://example.com/" + name, name, order, NullString{}, parent);
    EXPECT_TRUE(id) << id.error().Message();
    return id.value_or("");
  }
  std::string folder(const std::string& name, const NullString& parent = {}, const std::string& order = "0") {
    auto id = AddFolder(conn_, name, parent, order);
    EXPECT_TRUE(id) << id.error().Message();
    return id.value_or("");
  }
  std::vector<std::string> search(const std::string& text) {
    GetBooksArgs args = manual();
    args.Query = From(text);
    return IDs(GetBooks(conn_, args).value());
  }
};

TEST_F(WriteTest, AddStoresRowsWithNewIDs) {
  auto id = AddBook(conn_, "https://example.com", "example", "0V", NullString{}, NullString{});
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id;
  EXPECT_EQ(row(*id), (std::vector<TextRow>{{"example", "https://example.com", "NULL", "NULL", "0", "0V"}}));
  EXPECT_TRUE(std::regex_match(db_.Rows("SELECT modified FROM bookmarks").at(0).at(0),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

  const std::string parent = folder("Reading");
  const std::string child = folder("Later", From(parent), "1");
  EXPECT_EQ(row(child), (std::vector<TextRow>{{"Later", "NULL", "NULL", parent, "1", "1"}}));
  auto described = AddBook(conn_, "https://b.example", "b", "2", From("words"), From(child));
  ASSERT_TRUE(described);
  EXPECT_EQ(row(*described), (std::vector<TextRow>{{"b", "https://b.example", "words", child, "0", "2"}}));
  EXPECT_NE(*id, parent);
}

TEST_F(WriteTest, ConstraintsRejectBadRows) {
  const std::string parent = folder("Folder");
  const std::string tagged = add("tagged", From(parent));
  ASSERT_TRUE(AddTags(conn_, {"t"}));
  ASSERT_TRUE(LinkTags(conn_, tagged, {"t"}));
  conn_.Close();  // the file holds everything only once no connection is open
  const std::string before = testing::Snapshot(db_.Path());
  conn_ = db_.Connect();

  struct Case {
    std::string name;
    std::function<Result<void>()> run;
    std::string want;
  };
  const auto drop = [](auto result) -> Result<void> {
    if (!result) return errors::Fail(result.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"name too long",
       [&] { return drop(AddBook(conn_, "https://x", std::string(2049, 'n'), "0", NullString{}, NullString{})); },
       "error while executing: CHECK constraint failed: LENGTH(\"name\") <= 2048"},
      {"unknown parent", [&] { return drop(AddFolder(conn_, "f", From("no-such-folder"), "0")); },
       "error while executing: FOREIGN KEY constraint failed"},
      {"folder with children", [&] { return RemoveFolder(conn_, parent); },
       "error while executing: FOREIGN KEY constraint failed"},
      {"bookmark with tags", [&] { return RemoveBook(conn_, tagged); },
       "error while executing: FOREIGN KEY constraint failed"},
      {"bookmark without URL",
       [&] { return UpdateBook(conn_, tagged, UpdateBookArgs{.URL = NullString{"", false, true}}); },
       "error while executing: CHECK constraint failed: (\"is_folder\" = 0 AND \"url\" IS NOT NULL) OR "
       "(\"is_folder\" = 1 AND \"url\" IS NULL)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = c.run();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), c.want);
  }
  conn_.Close();
  EXPECT_EQ(testing::Snapshot(db_.Path()), before);
}

TEST_F(WriteTest, UpdatesChangeExactlyTheSuppliedFields) {
  const std::string from = folder("From");
  const std::string to = folder("To");
  const NullString absent{"", false, true};
  struct Case {
    std::string name;
    UpdateBookArgs args;
    TextRow want;  // name, url, description, parent, is_folder, order
  };
  const std::vector<Case> cases = {
      {"name and order", {.Name = From("renamed"), .Order = "9"}, {"renamed", "https://old", "old", from, "0", "9"}},
      {"url and description",
       {.URL = From("https://new"), .Description = From("new")},
       {"old", "https://new", "new", from, "0", "1"}},
      {"description removed", {.Description = absent}, {"old", "https://old", "NULL", from, "0", "1"}},
      {"moved", {.ParentID = From(to)}, {"old", "https://old", "old", to, "0", "1"}},
      {"moved to the top level", {.ParentID = absent}, {"old", "https://old", "old", "NULL", "0", "1"}},
      {"given but not supplied",
       {.Name = NullString{"x", true, false}, .Description = NullString{"", false, false}},
       {"old", "https://old", "old", from, "0", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = AddBook(conn_, "https://old", "old", "1", From("old"), From(from));
    ASSERT_TRUE(id);
    if (c.args.Name.Dirty || c.args.URL.Dirty || c.args.Description.Dirty || c.args.ParentID.Dirty ||
        !c.args.Order.empty()) {
      ASSERT_TRUE(UpdateBook(conn_, *id, c.args));
    } else {
      // With nothing to set the statement is not valid SQL.
      EXPECT_FALSE(UpdateBook(conn_, *id, c.args));
    }
    EXPECT_EQ(row(*id), std::vector<TextRow>{c.want});
  }

  // Each kind of row is changed only by its own operation.
  ASSERT_TRUE(UpdateBook(conn_, to, {.Name = From("not a bookmark")}));
  ASSERT_TRUE(UpdateFolder(conn_, to, From("Moved"), From(from), "7"));
  EXPECT_EQ(row(to), (std::vector<TextRow>{{"Moved", "NULL", "NULL", from, "1", "7"}}));
  ASSERT_TRUE(UpdateFolder(conn_, to, NullString{}, absent, ""));
  EXPECT_EQ(row(to), (std::vector<TextRow>{{"Moved", "NULL", "NULL", "NULL", "1", "7"}}));
  const std::string bookmark = add("bookmark");
  ASSERT_TRUE(UpdateFolder(conn_, bookmark, From("not a folder"), NullString{}, ""));
  ASSERT_TRUE(RemoveFolder(conn_, bookmark));
  ASSERT_TRUE(RemoveBook(conn_, to));
  EXPECT_EQ(row(bookmark).at(0).at(0), "bookmark");
  EXPECT_EQ(row(to).size(), 1u);
  ASSERT_TRUE(RemoveBook(conn_, bookmark));
  EXPECT_TRUE(row(bookmark).empty());
  EXPECT_TRUE(UpdateBook(conn_, "no-such-id", {.Name = From("x")}));
}

TEST_F(WriteTest, SearchFollowsUpdatesAndRemovals) {
  auto id = AddBook(conn_, "https://birds.example", "kestrel", "0", NullString{}, NullString{});
  ASSERT_TRUE(id);
  EXPECT_EQ(search("kestrel"), std::vector<std::string>{*id});
  ASSERT_TRUE(UpdateBook(conn_, *id, {.Name = From("osprey"), .Description = From("a falcon")}));
  EXPECT_TRUE(search("kestrel").empty());
  EXPECT_EQ(search("falcon"), std::vector<std::string>{*id});
  EXPECT_EQ(search("osprey"), std::vector<std::string>{*id});
  ASSERT_TRUE(RemoveBook(conn_, *id));
  EXPECT_TRUE(search("osprey").empty());
  EXPECT_EQ(db_.Rows("SELECT COUNT(*) FROM bookmarks_fts"), std::vector<TextRow>{{"0"}});
}

TEST_F(WriteTest, OrderKeysAndExistence) {
  const std::string f = folder("F", {}, "5");
  add("a", From(f), "1");
  add("b", From(f), "3");
  add("c", From(f), "2");
  const std::string top = add("top", {}, "9");
  folder("Empty", {}, "7");
  const NullString top_level{"", false, true};
  const NullString in_f{f, true, false};  // Dirty plays no part
  struct Case {
    std::string name;
    std::function<Result<std::string>()> run;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"max in folder", [&] { return MaxOrder(conn_, in_f); }, "3"},
      {"max at top level", [&] { return MaxOrder(conn_, top_level); }, "9"},
      {"max in empty folder", [&] { return MaxOrder(conn_, From("nothing-here")); }, ""},
      {"next after 1", [&] { return NextOrder(conn_, in_f, "1"); }, "2"},
      {"next between keys", [&] { return NextOrder(conn_, in_f, "2V"); }, "3"},
      {"next after the last", [&] { return NextOrder(conn_, in_f, "3"); }, ""},
      {"next at top level", [&] { return NextOrder(conn_, top_level, "5"); }, "7"},
      {"previous before 3", [&] { return PrevOrder(conn_, in_f, "3"); }, "2"},
      {"previous before the first", [&] { return PrevOrder(conn_, in_f, "1"); }, ""},
      {"previous at top level", [&] { return PrevOrder(conn_, top_level, "9"); }, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = c.run();
    ASSERT_TRUE(key) << key.error().Message();
    EXPECT_EQ(*key, c.want);
  }
  EXPECT_EQ(BookFolderExists(conn_, f, true), true);
  EXPECT_EQ(BookFolderExists(conn_, f, false), false);
  EXPECT_EQ(BookFolderExists(conn_, top, false), true);
  EXPECT_EQ(BookFolderExists(conn_, top, true), false);
  EXPECT_EQ(BookFolderExists(conn_, "nope", false), false);
}

}  // namespace
}  // namespace sorvane::db
