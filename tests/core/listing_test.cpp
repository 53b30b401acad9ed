/*
 * Tests listing and tagging through the core API: each test adds items with the CoreTest fixture's
 * helpers, then checks what ListBooks and ListTags return under filters, ordering, paging and bad
 * options, and how AddTags and RemoveTags change a bookmark. Results are compared by name in the
 * order returned. Failures are checked either by their full message, which shows the wrapping
 * context, or by the error they wrap.
 */
#include "core/sorvane.hpp"
#include "fixture.hpp"

namespace sorvane {
namespace {

using Names = std::vector<std::string>;

class ListingTest : public CoreTest {
 protected:
  // Keeps the order ListBooks returned, so each EXPECT_EQ checks order as well as membership.
  static Names names(const std::vector<Book>& books) {
    Names out;
    for (const auto& b : books) out.push_back(b.Name);
    return out;
  }
};

TEST_F(ListingTest, FiltersKindsLevelsSearchAndTags) {
  Book folder = Must(AddFolder("Folder"));
  Must(AddBook("https://a.example", DefaultAddBookOptions().WithName("Alpha kestrel").WithTags({"x"})));
  Must(AddBook("https://b.example",
               DefaultAddBookOptions().WithName("Beta").WithParentID(folder.ID).WithDescription("a KESTREL here")));
  Must(AddBook("https://c.example", DefaultAddBookOptions().WithName("Gamma").WithTags({"y", "x"})));

  // Keys only order siblings, so listings across levels sort by name here.
  const auto by_name = DefaultListBooksOptions().WithOrder(Order::kName);
  EXPECT_EQ(names(Must(ListBooks(by_name))), (Names{"Alpha kestrel", "Beta", "Folder", "Gamma"}));
  // Only the top level is listed, in key order, which here follows the order of adding: the folder
  // was added before both top-level books.
  EXPECT_EQ(names(Must(ListBooks(DefaultListBooksOptions().WithoutParentID()))),
            (Names{"Folder", "Alpha kestrel", "Gamma"}));
  EXPECT_EQ(names(Must(ListBooks(DefaultListBooksOptions().WithParentID(folder.ID)))), Names{"Beta"});
  EXPECT_EQ(names(Must(ListBooks(ListBookOptions(by_name).WithFolders(false)))),
            (Names{"Alpha kestrel", "Beta", "Gamma"}));
  EXPECT_EQ(names(Must(ListBooks(DefaultListBooksOptions().WithBooks(false)))), Names{"Folder"});
  // The query matches "Alpha kestrel" by name and Beta by its description "a KESTREL here", so
  // matching ignores case and covers descriptions.
  EXPECT_EQ(names(Must(ListBooks(ListBookOptions(by_name).WithQuery("kestrel")))), (Names{"Alpha kestrel", "Beta"}));
  EXPECT_EQ(names(Must(ListBooks(DefaultListBooksOptions().WithTags({"x", "y"})))), (Names{"Alpha kestrel", "Gamma"}))
      << "a bookmark matching two tags appears once";
  // Descending by name gives Gamma, Folder, Beta, Alpha kestrel; first 2 keeps the first two of
  // those.
  EXPECT_EQ(names(Must(ListBooks(
                DefaultListBooksOptions().WithOrder(Order::kName).WithDirection(Direction::kDesc).WithFirst(2)))),
            (Names{"Gamma", "Folder"}));
}

TEST_F(ListingTest, ValidationOrderAndTheEmptyShortcut) {
  // With both kinds excluded the call returns empty before any validation, so the invalid first of
  // 0 raises no error.
  EXPECT_TRUE(Must(ListBooks(DefaultListBooksOptions().WithBooks(false).WithFolders(false).WithFirst(0).WithQuery("a")))
                  .empty());
  auto bad_all = DefaultListBooksOptions()
                     .WithFirst(0)
                     .WithDirection(Direction::kUnknown)
                     .WithOrder(Order::kUnknown)
                     .WithQuery("");
  // All four options are invalid here, and only the first check is reported. The next three calls
  // drop one bad option each, which shows the order: first, direction, order, query.
  EXPECT_EQ(MustFail(ListBooks(bad_all)).Message(),
            "error while querying with database: first validation failed while listing bookmarks: first too small");
  EXPECT_TRUE(
      MustFail(ListBooks(DefaultListBooksOptions().WithDirection(Direction::kUnknown).WithOrder(Order::kUnknown)))
          .Is(ErrInvalidDirection));
  EXPECT_TRUE(MustFail(ListBooks(DefaultListBooksOptions().WithOrder(Order::kUnknown))).Is(ErrInvalidOrder));
  EXPECT_TRUE(MustFail(ListBooks(DefaultListBooksOptions().WithQuery(""))).Is(ErrQueryTooShort));
  EXPECT_EQ(MustFail(ListTags(DefaultListTagsOptions().WithQuery(""))).Message(),
            "error while querying with database: query validation failed while listing tags: query too short");
}

TEST_F(ListingTest, SearchesShorterThanThreeCharactersFindWhatIsThere) {
  // These names and tags hold multi-byte characters, so the queries of one or two characters below
  // are also several bytes long.
  Must(AddBook("https://a.example", DefaultAddBookOptions().WithName("日本の文庫").WithTags({"ab", "xy"})));
  Must(AddBook("https://b.example", DefaultAddBookOptions().WithName("Price 5€")));
  for (const auto& [text, want] : std::vector<std::pair<std::string, Names>>{
           {"日本", {"日本の文庫"}}, {"文庫", {"日本の文庫"}}, {"€", {"Price 5€"}}, {"5", {"Price 5€"}}, {"zz", {}}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(names(Must(ListBooks(DefaultListBooksOptions().WithQuery(text)))), want);
  }
  // "b" finds the tag "ab" but not "xy", so a tag search matches anywhere inside a tag.
  EXPECT_EQ(Must(ListTags(DefaultListTagsOptions().WithQuery("b"))), Names{"ab"});
}

// No stored text is longer than 4,096 bytes: a search needing more finds
// nothing, and answers without searching.
TEST_F(ListingTest, SearchesLongerThanAnyStoredTextFindNothing) {
  const std::string longest(4096, 'd');
  Must(AddBook("https://a.example", DefaultAddBookOptions().WithName("A").WithDescription(longest).WithTags({"t"})));
  // These cases show '_' standing for exactly one character and '%' for any run. 4096 underscores
  // fit the stored 4096 bytes, but 4097 cannot. 5000 '%' plus "d" needs only one character, so it
  // still finds A.
  const std::vector<std::pair<std::string, Names>> cases = {
      {longest, {"A"}},
      {longest + "d", {}},
      {std::string(4096, '_'), {"A"}},
      {std::string(4097, '_'), {}},
      {std::string(5000, '%') + "d", {"A"}},
      {std::string(4094, 'd') + "é", {}},
  };
  for (const auto& [query, want] : cases) {
    SCOPED_TRACE(query.substr(0, 8) + "… of " + std::to_string(query.size()) + " bytes");
    EXPECT_EQ(names(Must(ListBooks(DefaultListBooksOptions().WithQuery(query)))), want);
  }

  // With the index gone, only a search that runs can fail.
  testing::ExecSQL(DBPath(), "DROP TABLE bookmarks_fts; DROP TABLE tags_fts;");
  // A short query still reaches the dropped index tables, so the call fails.
  EXPECT_FALSE(ListBooks(DefaultListBooksOptions().WithQuery("ddd")));
  EXPECT_FALSE(ListTags(DefaultListTagsOptions().WithQuery("ttt")));
  // 16 << 20 is 16,777,216 bytes, far past the longest stored text, so the empty answer comes
  // without touching the dropped tables.
  EXPECT_TRUE(Must(ListBooks(DefaultListBooksOptions().WithQuery(std::string(16 << 20, 'd')))).empty());
  EXPECT_TRUE(Must(ListTags(DefaultListTagsOptions().WithQuery(std::string(4097, 't')))).empty());
}

TEST_F(ListingTest, ListTagsSearchesAndPages) {
  Must(AddBook("https://a.example", DefaultAddBookOptions().WithTags({"alpha", "beta", "gamma", "alphabet"})));
  EXPECT_TRUE(Must(ListTags(DefaultListTagsOptions().WithQuery("zzz"))).empty());
  EXPECT_EQ(Must(ListTags(DefaultListTagsOptions().WithQuery("alp"))), (Names{"alpha", "alphabet"}));
  // Descending, the tags run gamma, beta, alphabet, alpha. After "beta" the next is alphabet, and
  // first 1 keeps only it.
  EXPECT_EQ(Must(ListTags(DefaultListTagsOptions().WithDirection(Direction::kDesc).WithAfter("beta").WithFirst(1))),
            Names{"alphabet"});
}

TEST_F(ListingTest, AddAndRemoveTags) {
  Book a = Must(AddBook("https://a.example", DefaultAddBookOptions().WithTags({"one"})));
  Book b = Must(AddBook("https://b.example", DefaultAddBookOptions().WithTags({"one", "two"})));
  Book folder = Must(AddFolder("F"));

  Book tagged = Must(AddTags(a.ID, {"two", "three"}));
  EXPECT_EQ(tagged.Tags.size(), 3u);
  const std::string before = Rows();
  EXPECT_EQ(MustFail(AddTags(a.ID, {"three"})).Message(),
            "error while querying with a transaction: tags validation failed while adding tags: tags must be unique");
  // A folder, an unknown ID and an empty ID are each refused as a missing bookmark.
  for (const std::string& id : {folder.ID, std::string("nope"), std::string()}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(MustFail(AddTags(id, {"x"})).Message(), "error while querying with a transaction: bookmark not found");
    EXPECT_TRUE(MustFail(RemoveTags(id, {"one"})).Is(ErrBookNotFound));
  }
  // "one" is on a, but "missing" is not, so the whole removal fails and "one" stays.
  EXPECT_EQ(MustFail(RemoveTags(a.ID, {"one", "missing"})).Message(),
            "error while querying with a transaction: tag not found");
  EXPECT_EQ(Rows(), before);

  Must(RemoveTags(a.ID, {"two", "three"}));
  // A tag left on no bookmark drops out of ListTags.
  EXPECT_EQ(Must(ListTags()), (Names{"one", "two"})) << "two is still on b; three was only on a";
  Book untagged = Must(RemoveTags(b.ID, {"two"}));
  EXPECT_EQ(untagged.Tags, Names{"one"});
  EXPECT_EQ(Must(ListTags()), Names{"one"});
}

TEST_F(ListingTest, TagLimitCountsExistingTags) {
  Names twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("t" + std::to_string(i));
  Book book = Must(AddBook("https://a.example", DefaultAddBookOptions().WithTags(twenty)));
  // Twenty existing tags plus five new ones makes 25 and is refused. Four new ones make 24 and are
  // accepted, so the limit counts the tags the bookmark already has.
  EXPECT_TRUE(MustFail(AddTags(book.ID, {"a", "b", "c", "d", "e"})).Is(ErrTooManyTags));
  EXPECT_EQ(Must(AddTags(book.ID, {"a", "b", "c", "d"})).Tags.size(), 24u);
}

}  // namespace
}  // namespace sorvane
