// The ranked search on a small collection: one row per case, the text and
// the items it must find, best first.

#include "core/search.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/sorvane.hpp"
#include "fixture.hpp"

namespace sorvane {
namespace {

using Names = std::vector<std::string>;

// Folders are named with a trailing "/" in the expectations.
std::string label(const Book& book) { return book.Name + (book.IsFolder ? "/" : ""); }

Names labels(const SearchPage& page) {
  Names out;
  for (const auto& result : page.Results) out.push_back(label(result.Book));
  return out;
}

class SearchTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    birds_ = Must(AddFolder("Birds"));
    raptors_ = Must(AddFolder("Raptors", DefaultAddFolderOptions().WithParentID(birds_.ID)));
    Must(AddFolder("Python"));
    book("https://kestrel.example/", "Kestrel", birds_.ID);
    book("https://birds.example/kestrel-notes", "Kestrel field notes", raptors_.ID, {}, {"raptors", "birding"});
    falcon_ = book("https://falcon.example/", "Falcon", raptors_.ID, "Faster than a kestrel", {"raptors"});
    book("https://notes.example/k", "Notes on a kestrel", {}, {}, {"birding"});
    book("https://www.python.example/", "Python");
    book("https://docs.python.org/3/", "Python docs", {}, "The reference");
    book("https://learn.python.example/lessons", "Lessons");
    book("https://zoo.example/python-snakes", "Snake facts", {}, {}, {"reptiles"});
    book("https://example.org/", "Monty", {}, "A python comedy");
    book("https://cafe.example/", "Café Müller");
    book("https://noir.example/", "Cafe Noir");
    book("https://books.example.jp/", "日本語の本");
    book("https://shop.example/sale", "50% off_sale");
    book("https://shop.example/500", "500 offers");
  }

  Book book(const std::string& url, const std::string& name, const std::string& parent = {},
            const std::string& description = {}, const std::vector<std::string>& tags = {}) {
    auto options = DefaultAddBookOptions().WithName(name);
    if (!parent.empty()) options.WithParentID(parent);
    if (!description.empty()) options.WithDescription(description);
    if (!tags.empty()) options.WithTags(tags);
    return Must(AddBook(url, options));
  }

  Book birds_;
  Book raptors_;
  Book falcon_;
};

TEST_F(SearchTest, RanksWhatEachTextFinds) {
  struct Case {
    std::string text;
    Names found;
  };
  const std::vector<Case> cases = {
      // The name itself, a name that starts with it, every term in the
      // name, then the rest.
      {"kestrel", {"Kestrel", "Kestrel field notes", "Notes on a kestrel", "Falcon"}},
      {"KESTREL", {"Kestrel", "Kestrel field notes", "Notes on a kestrel", "Falcon"}},
      // Words in any order; each must be found.
      {"notes kestrel", {"Kestrel field notes", "Notes on a kestrel"}},
      {"kestrel faster", {"Falcon"}},
      {"\"field notes\"", {"Kestrel field notes"}},
      {"\"notes field\"", {}},
      {"\"field notes", {"Kestrel field notes"}},
      // A tag term keeps only items carrying the tag; a word finds tags too.
      {"#birding", {"Kestrel field notes", "Notes on a kestrel"}},
      {"#BIRDING kestrel", {"Kestrel field notes", "Notes on a kestrel"}},
      {"#raptors falcon", {"Falcon"}},
      {"#bird", {}},
      {"raptors", {"Raptors/", "Falcon", "Kestrel field notes"}},
      {"reptiles", {"Snake facts"}},
      // Folders before bookmarks on a tie; a term in the host before the rest.
      {"python", {"Python/", "Python", "Python docs", "Lessons", "Monty", "Snake facts"}},
      {"docs python", {"Python docs"}},
      // Accents and case, of the text as typed and, below three
      // characters, of the stored text as well.
      {"café", {"Café Müller", "Cafe Noir"}},
      {"CAFÉ MÜLLER", {"Café Müller"}},
      {"müller", {"Café Müller"}},
      {"mu", {"Café Müller"}},
      {"ÜL", {"Café Müller"}},
      {"日本語", {"日本語の本"}},
      {"本", {"日本語の本"}},
      // % and _ are characters like any other.
      {"50%", {"50% off_sale"}},
      {"%", {"50% off_sale"}},
      {"_", {"50% off_sale"}},
      {"f_s", {"50% off_sale"}},
      {"0_o", {}},
      {"nowhere", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(labels(Must(Search(c.text))), c.found);
  }
}

TEST_F(SearchTest, ResultsCarryPathAndMatchedFields) {
  const SearchPage page = Must(Search("kestrel"));
  ASSERT_EQ(page.Results.size(), 4U);
  EXPECT_EQ(page.Total, 4);
  EXPECT_FALSE(page.Next);
  EXPECT_EQ(page.Results[0].Path, Names{"Birds"});
  EXPECT_EQ(page.Results[0].Matched, (Names{"name", "url"}));
  EXPECT_EQ(page.Results[1].Path, (Names{"Birds", "Raptors"}));
  EXPECT_EQ(page.Results[1].Book.Tags, (Names{"birding", "raptors"}));
  EXPECT_EQ(page.Results[2].Path, Names{});
  EXPECT_EQ(page.Results[3].Book, Must(GetBook(falcon_.ID)));
  EXPECT_EQ(page.Results[3].Matched, Names{"description"});
  EXPECT_EQ(Must(Search("raptors")).Results[1].Matched, Names{"tags"});
  EXPECT_EQ(Must(Search("#birding notes")).Results[0].Matched, (Names{"name", "url", "tags"}));
}

TEST_F(SearchTest, FolderLimitsToItsWholeSubtree) {
  EXPECT_EQ(labels(Must(Search("kestrel", DefaultSearchOptions().WithFolder(birds_.ID)))),
            (Names{"Kestrel", "Kestrel field notes", "Falcon"}));
  EXPECT_EQ(labels(Must(Search("kestrel", DefaultSearchOptions().WithFolder(raptors_.ID)))),
            (Names{"Kestrel field notes", "Falcon"}));
  EXPECT_EQ(labels(Must(Search("raptors", DefaultSearchOptions().WithFolder(raptors_.ID)))),
            (Names{"Falcon", "Kestrel field notes"}))
      << "the folder itself is not below itself";
  EXPECT_TRUE(MustFail(Search("kestrel", DefaultSearchOptions().WithFolder(falcon_.ID))).Is(ErrFolderNotFound));
}

TEST_F(SearchTest, RefusesTextsWithoutTermsAndBadPaging) {
  for (const std::string& text : std::vector<std::string>{"", "   ", "\t\n", "\"\"", "\"  \"", std::string(1, '\0')}) {
    SCOPED_TRACE("[" + text + "]");
    EXPECT_TRUE(MustFail(Search(text)).Is(ErrSearchEmpty));
  }
  EXPECT_EQ(MustFail(Search(" ")).Message(), "search text validation failed while searching: search text is empty");
  EXPECT_TRUE(MustFail(Search(std::string(kMaxSearchBytes + 1, 'a'))).Is(ErrSearchTooLong));
  std::string many;
  for (size_t i = 0; i <= kMaxSearchTerms; ++i) many += "a ";
  EXPECT_TRUE(MustFail(Search(many)).Is(ErrSearchTooLong));
  EXPECT_TRUE(MustFail(Search("kestrel", DefaultSearchOptions().WithFirst(0))).Is(ErrFirstTooSmall));
  for (const std::string cursor : {"", "!!", "AAAA", "not a cursor"}) {
    SCOPED_TRACE(cursor);
    EXPECT_TRUE(MustFail(Search("kestrel", DefaultSearchOptions().WithAfter(cursor))).Is(ErrInvalidCursor));
  }
}

TEST_F(SearchTest, ParsesTerms) {
  EXPECT_EQ(Must(ParseSearch("  #tag \"a phrase\" word #")),
            (std::vector<SearchTerm>{{"tag", true}, {"a phrase", false}, {"word", false}, {"#", false}}));
}

TEST_F(SearchTest, HighlightsWhereTermsOccur) {
  struct Case {
    std::string text;
    std::string field;
    std::vector<TextSpan> spans;
  };
  const std::vector<Case> cases = {
      {"kestrel", "A Kestrel's nest", {{2, 9}}},
      {"cafe", "Café au lait", {{0, 5}}},
      {"kes kestrel", "KESTREL", {{0, 7}}},
      {"a", "banana", {{1, 2}, {3, 4}, {5, 6}}},
      {"#birding", "birding, raptors", {{0, 7}}},
      {"\"x y\"", "x  y", {}},
      {"", "anything", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + c.field);
    EXPECT_EQ(SearchHighlights(c.text, c.field), c.spans);
  }
}

// The search in place must agree with folding then finding, wherever the
// needle falls against the eight-byte words it reads: across their ends,
// before and after a character outside ASCII, at the text's end.
TEST(ContainsFoldedTest, AgreesWithFoldingFirst) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "Kestrel Field NOTES",
                                          "0123456pY",
                                          "0123456Py7",
                                          "@[`{AZaz",
                                          "Café pY",
                                          "pQx",
                                          "pÝthon",
                                          "abcdefghÉpy",
                                          "abcdefgpyÉ",
                                          "ABCDEFGHIJKLMNOPQRS",
                                          "日本語の本 py",
                                          "xx\x01py",
                                          "\x01\x01pz",
                                          std::string("nul\0py", 6),
                                          "zzzzzzzzzzzzzzq",
                                          "zzzzzzzzzzzzzzzzq"};
  const std::vector<std::string> needles = {"py", "p",  "y", "zq", "q",  "kestrel", "notes", "@", "[",   "`",   "{",
                                            "az", "px", "é", "e",  "本", "\x01p",   "yz",    "s", "ghé", "hépy"};
  std::string scratch;
  for (const auto& text : texts) {
    for (const auto& needle : needles) {
      for (size_t shift = 0; shift < 9; ++shift) {
        const std::string shifted = std::string(shift, '-') + text;
        SCOPED_TRACE("[" + shifted + "] [" + needle + "]");
        EXPECT_EQ(ContainsFolded(shifted, FoldText(needle), scratch),
                  FoldText(shifted).find(FoldText(needle)) != std::string::npos);
      }
    }
  }
}

// Small pages end in every tier, so that a page is cut after the rows in
// name, among the others, or starts past them; read one after the other
// they give the ranking of one large page, and every page counts all.
TEST_F(SearchTest, SmallPagesAddUpToTheWholeRanking) {
  for (const std::string text :
       {"python", "kestrel", "raptors", "#birding", "notes kestrel", "mu", "café", "example"}) {
    const SearchPage whole = Must(Search(text, DefaultSearchOptions().WithFirst(100)));
    for (const std::int64_t first : {1, 2, 3, 4}) {
      SCOPED_TRACE(text + " by " + std::to_string(first));
      Names paged;
      std::optional<std::string> cursor;
      int pages = 0;
      do {
        auto options = DefaultSearchOptions().WithFirst(first);
        if (cursor) options.WithAfter(*cursor);
        const SearchPage page = Must(Search(text, options));
        EXPECT_EQ(page.Total, whole.Total);
        for (const auto& name : labels(page)) paged.push_back(name);
        cursor = page.Next;
        ASSERT_LT(++pages, 100) << "paging does not end";
      } while (cursor);
      EXPECT_EQ(paged, labels(whole));
    }
  }
}

// Past a thousand matches the ranking walks an index of names in order and
// stops at the page's end, and so does a text too short for the trigram
// index while names alone fill the page (then uncounted); inside a folder
// it ranks every match it reads.
// With every item in one folder both must hand out the same pages: ties of
// kind, of letter case and of whole names (then IDs), names outside ASCII
// (whose index order is not the folded one: "Café" before "Ängel"), hosts,
// descriptions and tags among them, and a word of nearly every URL that a
// few names hold too.
class SearchOrderTest : public CoreTest {};

TEST_F(SearchOrderTest, LargeTiersRankAsEveryMatchRead) {
  const Book all = Must(AddFolder("Everything"));
  testing::ExecSQL(DBPath(), R"sql(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1399)
    INSERT INTO "bookmarks" ("id", "parent_id", "is_folder", "name", "url", "description", "order")
    SELECT printf('w%04d', (i * 389) % 1400), ')sql" +
                                 all.ID + R"sql(', 0,
      CASE i % 8 WHEN 0 THEN printf('Wren %d', i % 40) WHEN 1 THEN printf('a WREN of %d', i % 30)
        WHEN 2 THEN 'wren' WHEN 3 THEN printf('Garden %d', i) WHEN 4 THEN printf('Note %d', i)
        WHEN 5 THEN printf('Ünter wren %d', i % 20) WHEN 6 THEN printf(IIF(i % 16 = 6, 'Ängel %d', 'Café %d'), i)
        ELSE printf(IIF(i % 16 = 7, 'Misc example %d', 'Misc %d'), i) END,
      CASE i % 8 WHEN 3 THEN printf('https://wren%d.example/', i % 5) WHEN 6 THEN 'https://wren.example/café'
        ELSE printf('https://site.example/%d', i) END,
      CASE i % 8 WHEN 4 THEN 'seen a wren' END, printf('%08d', i)
    FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)
    INSERT INTO "bookmarks" ("id", "parent_id", "is_folder", "name", "order")
    SELECT printf('f%02d', (i * 7) % 40), ')sql" +
                                 all.ID + R"sql(', 1,
      CASE i % 4 WHEN 0 THEN 'Wren' WHEN 1 THEN 'wren things' WHEN 2 THEN 'Things of WREN' ELSE 'Zed' END,
      printf('%08d', 2000 + i)
    FROM n;
    INSERT INTO "tags" ("tag") VALUES ('wrens');
    INSERT INTO "bookmarks_tags" ("bookmark_id", "tag") SELECT "id", 'wrens' FROM "bookmarks"
    WHERE "name" LIKE 'Misc %' AND CAST(substr("name", 6) AS INTEGER) % 3 = 0;
  )sql");
  for (const std::string text : {"wren", "WREN", "wren example", "example", "wr", "WR en", "wr ex"}) {
    SCOPED_TRACE(text);
    // Too short to look up, and in enough names ("ex" is in none).
    const bool short_text = text == "wr" || text == "WR en";
    std::optional<std::string> cursor;
    int pages = 0;
    do {
      auto options = DefaultSearchOptions().WithFirst(50);
      if (cursor) options.WithAfter(*cursor);
      const SearchPage whole = Must(Search(text, options));
      const SearchPage in_folder = Must(Search(text, SearchOptions(options).WithFolder(all.ID)));
      EXPECT_GT(in_folder.Total, 1000);
      EXPECT_EQ(labels(whole), labels(in_folder));
      EXPECT_EQ(whole.Results, in_folder.Results);
      EXPECT_EQ(whole.Next, in_folder.Next);
      // The first page of a short text comes from the names alone.
      if (short_text && pages == 0) {
        EXPECT_FALSE(whole.Total);
      }
      if (whole.Total || !short_text) {
        EXPECT_EQ(whole.Total, in_folder.Total);
      }
      cursor = whole.Next;
      ASSERT_LT(++pages, 100) << "paging does not end";
    } while (cursor);
  }
}

// Pages read while items are added, renamed and removed between them: no
// item is met twice, and every item that was there throughout is met once.
TEST(SearchPagingTest, NeverSkipsOrRepeatsWhileTheCollectionChanges) {
  testing::TempDir dir;
  ::setenv("SNAP_USER_COMMON", dir.Path().c_str(), 1);
  std::vector<Book> books;
  for (int i = 0; i < 30; ++i) {
    books.push_back(Must(AddBook("https://site" + std::to_string(i % 4) + ".example/" + std::to_string(i),
                                 DefaultAddBookOptions().WithName("item " + std::to_string(100 + i) + " heron"))));
  }
  Must(AddFolder("heron folder"));
  std::set<std::string> removed;
  std::map<std::string, int> seen;
  std::optional<std::string> cursor;
  int page_number = 0;
  do {
    auto options = DefaultSearchOptions().WithFirst(4);
    if (cursor) options.WithAfter(*cursor);
    const SearchPage page = Must(Search("heron", options));
    for (const auto& result : page.Results) ++seen[result.Book.ID];
    cursor = page.Next;
    // Between pages: one new item that ranks first, one that ranks last,
    // one not yet seen removed, one already seen renamed to rank first.
    const int n = page_number++;
    Must(AddBook("https://new.example/a" + std::to_string(n), DefaultAddBookOptions().WithName("heron")));
    Must(AddBook("https://new.example/z" + std::to_string(n),
                 DefaultAddBookOptions().WithName("zz heron " + std::to_string(n))));
    const Book& gone = books[static_cast<size_t>(29 - n)];
    if (!seen.contains(gone.ID) && removed.insert(gone.ID).second) Must(RemoveBook(gone.ID));
    if (!page.Results.empty() && !page.Results.front().Book.IsFolder) {
      Must(UpdateBook(page.Results.front().Book.ID, DefaultUpdateBookOptions().WithName("heron")));
    }
    ASSERT_LT(page_number, 100) << "paging does not end";
  } while (cursor);
  for (const auto& [id, times] : seen) EXPECT_EQ(times, 1) << id;
  for (const auto& book : books) {
    if (!removed.contains(book.ID)) {
      EXPECT_TRUE(seen.contains(book.ID)) << book.Name;
    }
  }
  ::unsetenv("SNAP_USER_COMMON");
}

}  // namespace
}  // namespace sorvane
