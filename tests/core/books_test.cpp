/*
 * Exercises the core bookmark calls on a database the fixture provides: adding, reading, updating,
 * moving and removing bookmarks, with their returned records and exact error messages. Failures
 * are checked to leave the stored rows equal to a snapshot taken before them. Order keys, compared
 * as strings, are followed through random moves against a plain list model. The last test sends
 * calls to a configured path, an explicit database and a broken config file.
 */
#include <algorithm>
#include <random>

#include "core/sorvane.hpp"
#include "fixture.hpp"

namespace sorvane {
namespace {

using Tags = std::vector<std::string>;

class BookTest : public CoreTest {};

TEST_F(BookTest, AddBookReturnsTheStoredBookmark) {
  Book folder = Must(AddFolder("Reading"));
  Book book =
      Must(AddBook("https://example.com/a?x=1&y=<2>",
                   DefaultAddBookOptions().WithDescription("notes").WithParentID(folder.ID).WithTags({"b", "a"})));
  EXPECT_EQ(book.ID.size(), 36u);
  EXPECT_EQ(book.URL, "https://example.com/a?x=1&y=<2>");
  EXPECT_EQ(book.Name, "https://example.com/a?x=1&y=<2>") << "the name defaults to the URL";
  EXPECT_EQ(book.Description, "notes");
  EXPECT_EQ(book.ParentID, folder.ID);
  EXPECT_EQ(book.ParentName, "Reading");
  EXPECT_FALSE(book.IsFolder);
  // The tags were given as {"b", "a"}, so sorting keeps the test independent of the returned
  // order.
  Tags tags = book.Tags;
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (Tags{"a", "b"}));
  EXPECT_EQ(book.Order, "00Npd") << "the first key of an empty folder";
  // Reading the bookmark back gives an equal record, parent name and tags included.
  EXPECT_EQ(Must(GetBook(book.ID)), book);

  Book second = Must(AddBook("https://two.example", DefaultAddBookOptions().WithParentID(folder.ID)));
  EXPECT_GT(second.Order, book.Order) << "a new bookmark goes after its siblings";
  Book top = Must(AddBook("https://top.example", DefaultAddBookOptions().WithName("Top")));
  EXPECT_EQ(top.Name, "Top");
  EXPECT_FALSE(top.ParentID);
  EXPECT_FALSE(top.ParentName);
  EXPECT_FALSE(top.Description);
  EXPECT_TRUE(top.Tags.empty());
}

TEST_F(BookTest, AddBookFailuresStoreNothing) {
  Book bookmark = Must(AddBook("https://example.com"));
  // A snapshot of the stored rows. Each failure below must leave it unchanged.
  const std::string before = Rows();

  auto empty_url = AddBook("");
  // The validation error is wrapped in the transaction's context, and Is still finds the sentinel
  // through the wrapping.
  EXPECT_EQ(MustFail(empty_url).Message(),
            "error while querying with a transaction: URL validation failed while adding bookmark: URL too short");
  EXPECT_TRUE(MustFail(empty_url).Is(ErrURLTooShort));

  // An explicit empty name is refused, although leaving the name out makes it the URL.
  EXPECT_TRUE(MustFail(AddBook("https://x", DefaultAddBookOptions().WithName(""))).Is(ErrNameTooShort));
  // A bookmark cannot be a parent: its id is reported as a folder not found.
  auto under_bookmark = AddBook("https://x", DefaultAddBookOptions().WithParentID(bookmark.ID));
  EXPECT_EQ(MustFail(under_bookmark).Message(),
            "error while querying with a transaction: parent ID validation failed while adding bookmark: folder not "
            "found");
  // The space in "not ok" is what makes the tag invalid.
  EXPECT_TRUE(
      MustFail(AddBook("https://x", DefaultAddBookOptions().WithTags({"ok", "not ok"}))).Is(ErrTagInvalidChars));
  EXPECT_EQ(Rows(), before);
}

TEST_F(BookTest, AddBookFailingAtLinkingTagsLeavesNothingBehind) {
  Must(AddBook("https://example.com", DefaultAddBookOptions().WithTags({"old"})));
  // The trigger aborts only the link to 'boom', inside the add's transaction, so anything the add
  // wrote before it must be rolled back.
  testing::ExecSQL(DBPath(),
                   "CREATE TRIGGER fail_link BEFORE INSERT ON bookmarks_tags WHEN NEW.tag = 'boom' "
                   "BEGIN SELECT RAISE(ABORT, 'link refused'); END;");
  const std::string before = Rows();

  auto result = AddBook("https://new.example", DefaultAddBookOptions().WithTags({"fresh", "old", "boom"}));
  EXPECT_EQ(MustFail(result).Message(),
            "error while querying with a transaction: error linking tags while adding bookmark: error while "
            "executing: link refused");
  EXPECT_EQ(Rows(), before) << "neither the bookmark nor the new tags survive";
}

TEST_F(BookTest, AddBookInsertsOnlyTagsThatAreNew) {
  Must(AddBook("https://one.example", DefaultAddBookOptions().WithTags({"a"})));
  Must(AddBook("https://two.example", DefaultAddBookOptions().WithTags({"a", "b"})));
  EXPECT_EQ(Must(ListTags()), (Tags{"a", "b"}));
  // One link from the first bookmark and two from the second, while each tag row exists once.
  EXPECT_EQ(testing::QuerySQL(DBPath(), "SELECT COUNT(*) FROM bookmarks_tags"), (Tags{"3"}));
}

TEST_F(BookTest, GetBookOfUnknownEmptyOrFolderID) {
  Book folder = Must(AddFolder("F"));
  EXPECT_TRUE(Must(GetBook(folder.ID)).IsFolder);
  // A read's error is wrapped as a database query, not a transaction.
  EXPECT_EQ(MustFail(GetBook("nope")).Message(), "error while querying with database: bookmark or folder not found");
  EXPECT_TRUE(MustFail(GetBook("")).Is(ErrBookOrFolderNotFound));
}

TEST_F(BookTest, UpdateBookChangesOnlyWhatIsGiven) {
  Book folder = Must(AddFolder("F"));
  Book other = Must(AddBook("https://other.example"));
  Book book = Must(AddBook("https://example.com",
                           DefaultAddBookOptions().WithDescription("d").WithParentID(folder.ID).WithTags({"t"})));

  Book renamed = Must(UpdateBook(book.ID, DefaultUpdateBookOptions().WithName("New").WithURL("https://new.example")));
  EXPECT_EQ(renamed.Name, "New");
  EXPECT_EQ(renamed.URL, "https://new.example");
  EXPECT_EQ(renamed.Description, "d");
  // Fields not given keep their values, the order key included.
  EXPECT_EQ(renamed.Order, book.Order);
  EXPECT_EQ(renamed.Tags, Tags{"t"});
  EXPECT_EQ(Must(ListBooks(DefaultListBooksOptions().WithQuery("new.exa"))).size(), 1u)
      << "the search index follows the update";

  Book cleared = Must(UpdateBook(book.ID, DefaultUpdateBookOptions().WithoutDescription()));
  EXPECT_FALSE(cleared.Description);

  Book moved = Must(UpdateBook(book.ID, DefaultUpdateBookOptions().WithoutParentID()));
  EXPECT_FALSE(moved.ParentID);
  // Leaving the folder puts the bookmark after both top-level siblings, other and folder.
  EXPECT_GT(moved.Order, other.Order) << "moved to the end of the top level";
  EXPECT_GT(moved.Order, folder.Order);
}

TEST_F(BookTest, UpdateBookRefusals) {
  Book folder = Must(AddFolder("F"));
  Book a = Must(AddBook("https://a.example"));
  Book b = Must(AddBook("https://b.example"));
  const std::string before = Rows();

  // With no options at all there is nothing to change, and the call fails.
  EXPECT_EQ(MustFail(UpdateBook(a.ID)).Message(), "error while querying with a transaction: no update");
  EXPECT_EQ(MustFail(UpdateBook("nope")).Message(),
            "error while querying with a transaction: bookmark ID validation failed while updating bookmark: "
            "bookmark not found")
      << "the ID is checked before the options";
  // Only bookmarks can be updated, so a folder's id is not found.
  EXPECT_TRUE(MustFail(UpdateBook(folder.ID, DefaultUpdateBookOptions().WithName("x"))).Is(ErrBookNotFound));
  auto cleared_url = UpdateBook(a.ID, DefaultUpdateBookOptions().WithURL("").WithName("n"));
  EXPECT_TRUE(MustFail(cleared_url).Is(ErrURLTooShort));
  // At the top level the order is folder, a, b, by creation. After b is the end and before folder
  // is the start, so no place satisfies both.
  auto reversed = UpdateBook(a.ID, DefaultUpdateBookOptions().WithOrderAfter(b.ID).WithOrderBefore(folder.ID));
  EXPECT_EQ(MustFail(reversed).Message(),
            "error while querying with a transaction: ordering validation failed while updating bookmark: invalid "
            "ordering");
  EXPECT_TRUE(
      MustFail(UpdateBook(a.ID, DefaultUpdateBookOptions().WithOrderAfter("ghost"))).Is(ErrBookOrFolderNotFound));
  EXPECT_TRUE(MustFail(UpdateBook(a.ID, DefaultUpdateBookOptions().WithOrderAfter(b.ID).WithOrderBefore(b.ID)))
                  .Is(ErrInvalidOrdering));
  EXPECT_EQ(Rows(), before);
}

// Moves with one reference land directly beside it, however often they are
// repeated; the manual order always equals a plain list model of the moves.
TEST_F(BookTest, RandomMovesKeepTheManualOrder) {
  Book folder = Must(AddFolder("F"));
  std::vector<std::string> model;
  for (int i = 0; i < 12; ++i) {
    model.push_back(
        Must(AddBook("https://e.example/" + std::to_string(i), DefaultAddBookOptions().WithParentID(folder.ID))).ID);
  }
  // A fixed seed repeats the same 200 moves on every run.
  std::mt19937 rng(20261215);
  size_t longest = 0;
  for (int step = 0; step < 200; ++step) {
    const size_t from = rng() % model.size();
    // Draws among the other 11 positions and skips over from, so the reference is never the item.
    // For example, from=4 with draws 3 and 4 gives 3 and 5.
    size_t to = rng() % (model.size() - 1);
    if (to >= from) ++to;
    const std::string item = model[from];
    const std::string reference = model[to];
    const bool after = rng() % 2 == 0;
    auto options = after ? DefaultUpdateBookOptions().WithOrderAfter(reference)
                         : DefaultUpdateBookOptions().WithOrderBefore(reference);
    Book moved = Must(UpdateBook(item, options));
    longest = std::max(longest, moved.Order.size());

    // The model removes the item, then inserts it just before or just after the reference's new
    // place.
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(from));
    auto at = std::find(model.begin(), model.end(), reference);
    model.insert(after ? at + 1 : at, item);

    std::vector<std::string> listed;
    for (const Book& b : Must(ListBooks(DefaultListBooksOptions().WithParentID(folder.ID)))) listed.push_back(b.ID);
    ASSERT_EQ(listed, model) << "after move " << step;
  }
  const auto keys = testing::QuerySQL(
      DBPath(), "SELECT COUNT(DISTINCT \"order\") FROM bookmarks WHERE parent_id = '" + folder.ID + "'");
  EXPECT_EQ(keys, (Tags{"12"})) << "keys never repeat among siblings";
  // Keys may grow longer with repeated moves, but the longest must stay within 40 characters. It
  // is also recorded as a test property.
  EXPECT_LE(longest, 40u);
  RecordProperty("longest_key", static_cast<int>(longest));
}

TEST_F(BookTest, RemoveBookCleansTagsOnlyItCarried) {
  Book a = Must(AddBook("https://a.example", DefaultAddBookOptions().WithTags({"shared", "mine"})));
  Must(AddBook("https://b.example", DefaultAddBookOptions().WithTags({"shared"})));
  Must(RemoveBook(a.ID));
  // 'mine' goes with a, while 'shared' stays because the other bookmark still carries it.
  EXPECT_EQ(Must(ListTags()), Tags{"shared"});
  EXPECT_TRUE(MustFail(GetBook(a.ID)).Is(ErrBookOrFolderNotFound));

  Book folder = Must(AddFolder("F"));
  // RemoveBook takes only bookmarks, so a folder's id fails as not found.
  EXPECT_EQ(MustFail(RemoveBook(folder.ID)).Message(),
            "error while executing with a transaction: bookmark ID validation failed while removing bookmark: "
            "bookmark not found");
}

TEST_F(BookTest, ExplicitDatabaseAndConfiguredPath) {
  const std::string configured = dir_.File("configured.db");
  // Pointing the config at another file sends calls without an explicit database there, so the
  // fixture's default path is never created.
  Must(UpdateConfig([&](Config& c) { c.DB = configured; }));
  EXPECT_EQ(Must(GetConfig()).DB, configured);
  Must(AddBook("https://configured.example"));
  EXPECT_TRUE(testing::Exists(configured));
  EXPECT_FALSE(testing::Exists(DBPath()));

  const std::string explicit_db = dir_.File("explicit.db");
  // WithDB overrides the config for one call. The next plain listing still sees only the
  // configured file's bookmark.
  Must(AddBook("https://explicit.example", DefaultAddBookOptions().WithDB(explicit_db)));
  EXPECT_EQ(Must(ListBooks(DefaultListBooksOptions().WithDB(explicit_db))).size(), 1u);
  EXPECT_EQ(Must(ListBooks()).size(), 1u);

  // A broken config fails the calls that rely on it, with the loading error wrapped inside.
  testing::WriteFile(DataFile("sorvane.toml"), "db = [");
  auto broken = ListBooks();
  EXPECT_TRUE(MustFail(broken).Message().starts_with(
      "error getting config while listing bookmarks: error loading config while getting config: "));
  // Both names refer to one object, so Is matches whichever one a caller uses.
  EXPECT_TRUE(&ErrConfigMissing == &config::ErrConfigMissing);
}

}  // namespace
}  // namespace sorvane
