// The books view inside the shell, on a real database: keys in, commands run
// synchronously in the order the loop would deliver their results, the
// screen and the database read back.

#include "tui/views/booksview/booksview.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "core/sorvane.hpp"
#include "support/temp_dir.hpp"
#include "tui/shell.hpp"

namespace sorvane::tui {
namespace {

using booksview::Model;
using Root = RootModel<Model>;

std::string stripSGR(const std::string& text) {
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, sgr, "");
}

template <class T>
T must(errors::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().Message());
  return std::move(*result);
}

class BooksViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("SNAP_USER_COMMON"); }

  booksview::Env env() {
    booksview::Env env;
    env.DB = db_;
    env.OpenURL = [this](const std::string& url) -> errors::Result<void> {
      opened_.push_back(url);
      return {};
    };
    return env;
  }

  Book folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
    auto options = DefaultAddFolderOptions().WithDB(db_);
    if (parent) options.WithParentID(*parent);
    return must(AddFolder(name, options));
  }
  Book book(const std::string& url, const std::string& name, const std::optional<std::string>& parent = std::nullopt,
            std::vector<std::string> tags = {}) {
    auto options = DefaultAddBookOptions().WithDB(db_).WithName(name).WithTags(std::move(tags));
    if (parent) options.WithParentID(*parent);
    return must(AddBook(url, options));
  }
  std::vector<Book> listing(const std::optional<std::string>& parent = std::nullopt) {
    auto options = DefaultListBooksOptions().WithDB(db_).WithoutParentID();
    if (parent) options.WithParentID(*parent);
    return must(ListBooks(options));
  }
  std::vector<std::string> names(const std::vector<Book>& books) {
    std::vector<std::string> out;
    for (const Book& b : books) out.push_back(b.Name);
    return out;
  }

  // Starts the interface at `width` × `height` and lets every load land.
  void start(int width = 80, int height = 20) {
    root_ = Root(booksview::InitialModel(env()));
    deliver(term::WindowSizeMsg{width, height});
    run(root_.Init());
  }

  // Applies `msg` and runs what follows from it.
  void deliver(const term::Msg& msg) {
    auto [next, cmd] = root_.Update(msg);
    root_ = std::move(next);
    run(std::move(cmd));
  }

  // Runs `cmd` and every command its results lead to, one result at a time,
  // in the order they were made, as the loop does when nothing overlaps.
  void run(term::Cmd cmd) {
    std::deque<term::Cmd> queue{std::move(cmd)};
    while (!queue.empty()) {
      term::Cmd next = std::move(queue.front());
      queue.pop_front();
      if (!next) continue;
      term::Msg msg = next();
      if (!msg.has_value()) continue;
      if (auto* batch = std::any_cast<term::BatchMsg>(&msg)) {
        for (term::Cmd& c : batch->Cmds) queue.push_back(std::move(c));
        continue;
      }
      if (std::any_cast<term::QuitMsg>(&msg) != nullptr) {
        quit_ = true;
        continue;
      }
      auto [model, follow] = root_.Update(msg);
      root_ = std::move(model);
      queue.push_back(std::move(follow));
    }
  }

  // Applies `msg` and returns its command without running it.
  term::Cmd step(const term::Msg& msg) {
    auto [next, cmd] = root_.Update(msg);
    root_ = std::move(next);
    return cmd;
  }

  void press(const std::string& key) {
    const bool printable =
        key.size() == 1 || (static_cast<unsigned char>(key[0]) >= 0x80 && key.find('+') == std::string::npos);
    deliver(term::KeyMsg{key, printable ? key : "", false});
  }
  void type(const std::string& text) {
    for (char c : text) press(std::string(1, c));
  }

  // The screen as plain text, trailing blanks of each line dropped.
  std::string screen() const {
    std::string out;
    std::string text = stripSGR(root_.View());
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line;
      if (end == std::string::npos) break;
      out += '\n';
      start = end + 1;
    }
    return out;
  }
  const Model& books() const { return root_.BooksView(); }
  std::string selected() const { return books().Table().Selection().Name; }

  testing::TempDir dir_;
  std::string db_ = dir_.File("bookmarks.db");
  Root root_{booksview::InitialModel()};
  std::vector<std::string> opened_;
  bool quit_ = false;
};

TEST_F(BooksViewTest, StartsOnTheTopLevelInManualOrderWithTheFirstRowsBreadcrumbs) {
  const Book docs = folder("Docs");
  book("https://example.com/a", "Alpha", std::nullopt, {"one", "two"});
  book("https://example.com/in", "Inside", docs.ID);
  start(60, 16);
  EXPECT_EQ(screen(),
            "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n"
            "   Sorvane                                             Docs\n"
            "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n"
            "\n"
            "────┬─────────────────┬─────────────────┬───────────────────\n"
            "    │ Name            │ URL             │ Tags\n"
            "────┼─────────────────┼─────────────────┼───────────────────\n"
            " 📁 │ Docs            │                 │\n"
            " 📖 │ Alpha           │ https://exampl… │ one, two\n"
            "────┴─────────────────┴─────────────────┴───────────────────\n"
            "\n"
            "\n"
            "\n"
            "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n"
            "                                                   Help: ?\n"
            "                                        No filters applied");
}

TEST_F(BooksViewTest, WalksIntoFoldersAndBackAndOpensBookmarks) {
  const Book docs = folder("Docs");
  const Book deep = folder("Deep", docs.ID);
  book("https://example.com/in?a=1&b=2", "Inside", docs.ID);
  book("https://example.com/top", "Top");
  start();

  press("right");
  EXPECT_EQ(books().Folder(), docs.ID);
  EXPECT_EQ(names(books().Table().Data()), (std::vector<std::string>{"Deep", "Inside"}));
  EXPECT_NE(screen().find("Docs > Deep"), std::string::npos) << screen();

  press("enter");  // a folder opens as with "right"
  EXPECT_EQ(books().Folder(), deep.ID);
  EXPECT_TRUE(books().Table().Data().empty());

  press("left");
  press("down");
  press("enter");  // a bookmark opens in the browser; the listing stays
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/in?a=1&b=2"});
  EXPECT_EQ(books().Folder(), docs.ID);
  EXPECT_EQ(selected(), "Inside");

  press("left");
  EXPECT_EQ(books().Folder(), "");
  EXPECT_EQ(names(books().Table().Data()), (std::vector<std::string>{"Docs", "Top"}));
  press("left");  // nothing above the top level
  EXPECT_EQ(books().Folder(), "");
}

TEST_F(BooksViewTest, SearchFiltersFromThreeBytesAndKeepsOrDropsTheQuery) {
  book("https://a.example", "kestrel watching");
  book("https://b.example", "heron");
  start();

  press("s");
  type("ke");
  EXPECT_EQ(books().Table().Data().size(), 2u);  // too short to filter
  type("s");
  EXPECT_EQ(names(books().Table().Data()), std::vector<std::string>{"kestrel watching"});
  type("q");  // typed, not obeyed
  EXPECT_FALSE(quit_);
  press("backspace");
  press("enter");
  EXPECT_NE(screen().find("Query: kes"), std::string::npos) << screen();
  EXPECT_EQ(books().Table().Data().size(), 1u);

  press("c");
  EXPECT_NE(screen().find("No filters applied"), std::string::npos) << screen();
  EXPECT_EQ(books().Table().Data().size(), 2u);

  press("s");
  type("her");
  EXPECT_EQ(books().Table().Data().size(), 1u);
  press("esc");
  EXPECT_EQ(books().Query(), "");
  EXPECT_EQ(books().Table().Data().size(), 2u);
  EXPECT_NE(screen().find("No filters applied"), std::string::npos) << screen();
}

TEST_F(BooksViewTest, EditFlowsChangeTheDatabaseAndReloadTheListing) {
  const Book docs = folder("Docs");
  const Book a = book("https://a.example", "Alpha", docs.ID, {"old"});
  book("https://b.example", "Beta", docs.ID);
  start();
  press("right");  // into Docs, Alpha selected

  press("u");
  EXPECT_TRUE(books().Busy());
  for (int i = 0; i < 9; ++i) press("backspace");
  type("c.example");
  press("enter");
  EXPECT_EQ(must(GetBook(a.ID, DefaultGetBookOptions().WithDB(db_))).URL, "https://c.example");
  EXPECT_FALSE(books().Busy());

  press("n");
  type(" One");
  press("enter");
  EXPECT_EQ(selected(), "Alpha One");

  press("t");
  type("fresh");
  press("enter");  // the typed tag is the first choice
  press("T");
  press("down");  // "fresh", "old" -> "old"
  press("enter");
  EXPECT_EQ(must(GetBook(a.ID, DefaultGetBookOptions().WithDB(db_))).Tags, std::vector<std::string>{"fresh"});

  press("b");
  type("https://new.example");
  press("enter");
  const auto inside = listing(docs.ID);
  ASSERT_EQ(inside.size(), 3u);
  EXPECT_EQ(inside[2].Name, "https://new.example");  // named by its URL, in the open folder

  press("+");
  type("Sub");
  press("enter");
  EXPECT_EQ(names(listing(docs.ID)).back(), "Sub");

  press("P");  // Alpha One (first row) to the top level
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"Docs", "Alpha One"}));

  press("down");
  press("down");  // Sub
  press("D");
  EXPECT_EQ(names(listing(docs.ID)), (std::vector<std::string>{"Beta", "https://new.example"}));
  EXPECT_FALSE(books().Busy());
}

TEST_F(BooksViewTest, MovesAmongSiblingsWithTheCursorFollowing) {
  for (const char* name : {"A", "B", "C", "D"}) book(std::string("https://") + name + ".example", name);
  start();

  press("ctrl+up");  // first row: nothing
  press("down");
  press("ctrl+up");  // B before A
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"B", "A", "C", "D"}));
  EXPECT_EQ(selected(), "B");

  press("ctrl+down");  // B between A and C
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(selected(), "B");
  press("down");
  press("ctrl+down");  // C after D
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"A", "B", "D", "C"}));
  EXPECT_EQ(selected(), "C");
  press("ctrl+down");  // last row: nothing
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"A", "B", "D", "C"}));

  press("s");
  type("zz");
  press("enter");  // a query of any length stops reordering
  press("ctrl+up");
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"A", "B", "D", "C"}));
}

TEST_F(BooksViewTest, ChangeParentOffersNeitherTheFolderNorItsDescendants) {
  const Book a = folder("Apples");
  const Book inner = folder("Apple seeds", a.ID);
  folder("Apple pies", inner.ID);
  const Book b = folder("Bananas");
  start();

  press("p");  // on Apples
  const std::string picks = screen();
  EXPECT_NE(picks.find("Bananas"), std::string::npos) << picks;
  EXPECT_EQ(picks.find("Apple seeds"), std::string::npos) << picks;
  EXPECT_EQ(picks.find("Apple pies"), std::string::npos) << picks;
  type("App");
  press("enter");  // nothing left to pick: the typeahead stays open
  EXPECT_NE(screen().find("Change Parent: App"), std::string::npos) << screen();
  for (int i = 0; i < 3; ++i) press("backspace");
  press("enter");  // Bananas, the only folder left
  EXPECT_EQ(must(GetBook(a.ID, DefaultGetBookOptions().WithDB(db_))).ParentID, b.ID);
}

TEST_F(BooksViewTest, ARefusedEditShowsTheErrorViewUntilQuit) {
  start();
  press("+");
  press("enter");  // an empty name
  EXPECT_EQ(root_.ActiveView(), msgs::ViewError);
  // The core's whole message, wrapped at the screen's width.
  EXPECT_EQ(screen(),
            "Error: error while querying with a transaction: name validation failed while\n"
            "adding folder: name too short");
  press("s");  // keys go to the error view only
  EXPECT_EQ(root_.ActiveView(), msgs::ViewError);
  press("q");
  EXPECT_TRUE(quit_);
}

TEST_F(BooksViewTest, ALateListingForAnOlderRequestIsDropped) {
  book("https://a.example", "kestrel");
  book("https://b.example", "heron");
  start();
  press("s");
  // One listing per typed character; the unfiltered one for "k" is answered
  // last.
  const term::Cmd list_k = step(step(term::KeyMsg{"k", "k", false})());
  const term::Cmd list_ke = step(step(term::KeyMsg{"e", "e", false})());
  const term::Cmd list_kes = step(step(term::KeyMsg{"s", "s", false})());
  run(list_ke);
  run(list_kes);
  EXPECT_EQ(names(books().Table().Data()), std::vector<std::string>{"kestrel"});
  run(list_k);  // older: the unfiltered listing must not come back
  EXPECT_EQ(names(books().Table().Data()), std::vector<std::string>{"kestrel"});
}

TEST_F(BooksViewTest, HelpAndQuitKeys) {
  start(80, 30);
  press("?");
  EXPECT_NE(screen().find("Move to folder children"), std::string::npos) << screen();
  press("q");  // closes help, does not quit
  EXPECT_FALSE(quit_);
  EXPECT_NE(screen().find("No filters applied"), std::string::npos) << screen();
  press("q");
  EXPECT_TRUE(quit_);
}

}  // namespace
}  // namespace sorvane::tui
