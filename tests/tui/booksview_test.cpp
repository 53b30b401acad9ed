// The books view inside the shell, on a real database: keys in, commands run
// synchronously in the order the loop would deliver their results, the
// screen and the database read back.

#include "tui/views/booksview/booksview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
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
    env.Now = [this] { return clock_; };
    env.SlowEditAfter = std::chrono::milliseconds(0);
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
  std::chrono::steady_clock::time_point clock_{};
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
            "─────┬─────────────────┬─────────────────┬──────────────────\n"
            "     │ Name            │ URL             │ Tags\n"
            "─────┼─────────────────┼─────────────────┼──────────────────\n"
            " 📁  │ Docs            │                 │\n"
            " 📖  │ Alpha           │ https://exampl… │ one, two\n"
            "─────┴─────────────────┴─────────────────┴──────────────────\n"
            "\n"
            "\n"
            "\n"
            "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n"
            "                                                   Help: ?\n"
            "  1/2                                   No filters applied");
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

TEST_F(BooksViewTest, ARefusedEditShowsTheErrorThenReopensItsInputWithTheTypedText) {
  const Book a = book("https://a.example", "Alpha");
  start();
  press("+");
  press("enter");  // an empty name
  EXPECT_EQ(root_.ActiveView(), msgs::ViewError);
  // The core's whole message, wrapped at the screen's width.
  EXPECT_EQ(screen(),
            "Error: error while querying with a transaction: name validation failed while\n"
            "adding folder: name too short\n"
            "\n"
            "esc: back to the listing · q: quit");
  press("s");  // keys go to the error view only
  EXPECT_EQ(root_.ActiveView(), msgs::ViewError);

  // Back to the listing as it was, with the input open again.
  press("esc");
  EXPECT_EQ(root_.ActiveView(), msgs::ViewBooks);
  EXPECT_EQ(books().CurrentInput(), booksview::inputTypeFolder);
  EXPECT_EQ(selected(), "Alpha");
  type("Inbox");
  press("enter");
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"Alpha", "Inbox"}));
  EXPECT_FALSE(books().Busy());

  // A refused tag comes back in its pick list as typed, to be corrected.
  press("t");
  type("bad é");
  press("enter");  // the typed tag is the first choice
  ASSERT_EQ(root_.ActiveView(), msgs::ViewError);
  press("enter");
  EXPECT_EQ(books().CurrentMode(), booksview::Mode::kPickList);
  EXPECT_NE(screen().find("Add Tag: bad é"), std::string::npos) << screen();
  press("ctrl+w");
  press("backspace");
  type("-ok");
  press("enter");
  EXPECT_EQ(must(GetBook(a.ID, DefaultGetBookOptions().WithDB(db_))).Tags, std::vector<std::string>{"bad-ok"});

  // "q" in the error view quits.
  press("+");
  press("enter");
  ASSERT_EQ(root_.ActiveView(), msgs::ViewError);
  press("q");
  EXPECT_TRUE(quit_);
}

// Names from an import or another program may hold anything: nothing but
// the interface's own styles reaches the terminal, and no row is split.
TEST_F(BooksViewTest, ControlCharactersInStoredTextsNeverReachTheScreen) {
  const std::string hostile = "Evil\x1b]0;HACKED\a\x1b[2J\nline\u202Eright";
  const Book f = folder(hostile);
  book("https://a.example/\x1b[31m", "Inside", f.ID, {"tag"});
  start(100, 20);
  for (const char* key : {"", "down", "right", "?"}) {
    SCOPED_TRACE(key);
    if (*key != 0) press(key);
    const std::string view = stripSGR(root_.View());
    EXPECT_EQ(view.find('\x1b'), std::string::npos) << view;
    EXPECT_EQ(view.find('\a'), std::string::npos) << view;
    EXPECT_EQ(view.find("\u202E"), std::string::npos) << view;
  }
  press("esc");
  EXPECT_NE(screen().find("Evil\uFFFD]0;HACKED\uFFFD\uFFFD[2J\uFFFDline\uFFFDright > Inside"), std::string::npos)
      << screen();
}

// While an edit runs, keys that need the lock are dropped with a word in the
// footer; keys typed right after a dropped one are dropped too, so that the
// rest of a burst meant for an input never runs as commands.
TEST_F(BooksViewTest, KeysDroppedWhileAnEditRunsAreReportedAndTheBurstAfterThemToo) {
  const Book docs = folder("Project Docs");
  book("https://a.example", "Alpha");
  start();
  press("b");
  type("https://new.example");
  const term::Cmd add = step(term::KeyMsg{"enter", "", false});
  ASSERT_TRUE(books().Busy());
  press("n");  // dropped: the add still runs
  EXPECT_NE(screen().find("Ignored \"n\" while the edit ran"), std::string::npos) << screen();
  EXPECT_EQ(books().CurrentInput(), booksview::inputTypeNone);
  run(add);
  EXPECT_FALSE(books().Busy());
  for (const char* key : {"P", "r", "o", "D", "q"}) {  // 40 ms apart, the add done
    clock_ += std::chrono::milliseconds(40);
    press(key);
  }
  EXPECT_FALSE(quit_);
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"Project Docs", "Alpha", "https://new.example"}));
  EXPECT_NE(screen().find("Ignored \"q\" while the edit ran"), std::string::npos) << screen();

  // After a pause keys work again, and the message goes with the next key.
  clock_ += std::chrono::seconds(1);
  press("down");
  EXPECT_EQ(selected(), "Alpha");
  EXPECT_EQ(screen().find("Ignored"), std::string::npos) << screen();
  EXPECT_EQ(must(GetBook(docs.ID, DefaultGetBookOptions().WithDB(db_))).Name, "Project Docs");
}

// "D" asks nothing: the footer says what went and that "z" brings it back,
// and "z" does, the same rows with their IDs and order keys.
TEST_F(BooksViewTest, DeleteSaysWhatWentAndUndoBringsItBack) {
  const Book media = folder("Media");
  for (int i = 0; i < 5; ++i) book("https://m.example/" + std::to_string(i), "M" + std::to_string(i), media.ID, {"x"});
  book("https://top.example", "Top");
  start(100, 20);
  const std::vector<Book> before = listing();
  const std::vector<Book> inside = listing(media.ID);
  press("D");
  EXPECT_EQ(names(listing()), std::vector<std::string>{"Top"});
  EXPECT_NE(screen().find("Removed folder Media and 5 items — z brings it back"), std::string::npos) << screen();
  press("z");
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(listing(media.ID), inside);
  EXPECT_EQ(names(books().Table().Data()), (std::vector<std::string>{"Media", "Top"}));
  EXPECT_NE(screen().find("Restored folder Media and 5 items"), std::string::npos) << screen();
  EXPECT_FALSE(books().Busy());
}

TEST_F(BooksViewTest, AnEditRunningLongSaysWhatItDoes) {
  folder("Media");
  start();
  const term::Msg started = step(term::KeyMsg{"D", "D", false})();
  const auto* batch = std::any_cast<term::BatchMsg>(&started);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->Cmds.size(), 2u);
  run(batch->Cmds[1]);  // the delay passes before the edit ends
  EXPECT_NE(screen().find("Deleting Media…"), std::string::npos) << screen();
  run(batch->Cmds[0]);
  EXPECT_EQ(screen().find("Deleting"), std::string::npos) << screen();
  EXPECT_TRUE(listing().empty());
}

// The cursor keeps its place: on the folder just left, on the same row after
// a reload that moved it, through a resize; and jumps to either end and by
// pages, with the position in the footer.
TEST_F(BooksViewTest, TheCursorKeepsItsPlace) {
  std::vector<Book> rows;
  for (int i = 0; i < 12; ++i) rows.push_back(folder("F" + std::to_string(i)));
  book("https://in.example", "Inside", rows[9].ID);
  start(80, 16);  // a frame of 4 rows
  EXPECT_NE(screen().find("1/12"), std::string::npos) << screen();

  const struct {
    const char* key;
    std::string want;
    const char* position;
  } jumps[] = {
      {"end", "F11", "12/12"},  {"home", "F0", "1/12"},   {"G", "F11", "12/12"},  {"g", "F0", "1/12"},
      {"pgdown", "F4", "5/12"}, {"pgdown", "F8", "9/12"}, {"pgup", "F4", "5/12"}, {"down", "F5", "6/12"},
  };
  for (const auto& j : jumps) {
    SCOPED_TRACE(j.key);
    press(j.key);
    EXPECT_EQ(selected(), j.want);
    EXPECT_NE(screen().find(j.position), std::string::npos) << screen();
  }

  for (int i = 0; i < 4; ++i) press("down");  // F9
  press("right");
  EXPECT_EQ(selected(), "Inside");
  press("left");
  EXPECT_EQ(selected(), "F9");

  deliver(term::WindowSizeMsg{100, 20});
  EXPECT_EQ(selected(), "F9");

  // Another program adds a row at the top: "r" stays on F9.
  const Book first = folder("First");
  must(UpdateFolder(first.ID, DefaultUpdateFolderOptions().WithDB(db_).WithOrderBefore(rows[0].ID)));
  press("r");
  EXPECT_EQ(selected(), "F9");
  EXPECT_NE(screen().find("11/13"), std::string::npos) << screen();
}

// ctrl+down held down: presses that arrive while a move runs are counted
// and go as one move when it ends.
TEST_F(BooksViewTest, MovePressesDuringAMoveAreAddedUp) {
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) book(std::string("https://") + name + ".example", name);
  start();
  const term::Cmd first = step(term::KeyMsg{"ctrl+down", "", false});
  ASSERT_TRUE(books().Busy());
  press("ctrl+down");
  press("ctrl+down");
  press("ctrl+down");
  run(first);
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"B", "C", "D", "E", "A", "F"}));
  EXPECT_EQ(selected(), "A");
  EXPECT_EQ(names(books().Table().Data()), names(listing()));
  EXPECT_FALSE(books().Busy());
  press("ctrl+up");
  EXPECT_EQ(names(listing()), (std::vector<std::string>{"B", "C", "D", "A", "E", "F"}));
  EXPECT_EQ(selected(), "A");
}

// A low window drops rules and blank lines before rows: from 8 lines up at
// least 3 rows show, and the footer stays on the last line.
TEST_F(BooksViewTest, LowWindowsKeepRowsAndTheFooter) {
  for (int i = 0; i < 20; ++i) book("https://e.example/" + std::to_string(i), "Row " + std::to_string(i));
  const struct {
    int height;
    int rows;
  } cases[] = {{8, 3}, {12, 7}, {15, 10}, {16, 4}, {20, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    start(60, c.height);
    const std::vector<std::string> lines = splitLines(screen());
    EXPECT_EQ(static_cast<int>(lines.size()), c.height) << screen();
    EXPECT_EQ(static_cast<int>(
                  std::ranges::count_if(lines, [](const std::string& l) { return l.find("📖") != std::string::npos; })),
              c.rows)
        << screen();
    EXPECT_NE(lines.back().find("No filters applied"), std::string::npos) << screen();
    EXPECT_NE(lines[c.height < 16 ? 0 : 1].find("Sorvane"), std::string::npos) << screen();
  }
  start(60, 7);
  EXPECT_EQ(screen(), "Window too small");
}

TEST_F(BooksViewTest, AnEmptyFolderSaysHowToFillIt) {
  start(60, 16);
  EXPECT_NE(screen().find("Empty — b adds a bookmark, + a folder"), std::string::npos) << screen();
}

TEST_F(BooksViewTest, APasteOverTheLimitIsCutAndSaysSo) {
  start();
  press("b");
  deliver(term::KeyMsg{"paste", std::string(2100, 'x'), true});
  EXPECT_EQ(books().Footer().Text().size(), 2048u);
  EXPECT_NE(screen().find("Paste cut to the limit of 2048 characters"), std::string::npos) << screen();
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

// A row deleted between its selection and the read of its path (a "D"
// pressed at once, another program) leaves the listing usable.
TEST_F(BooksViewTest, ARowGoneBeforeItsPathIsReadIsNoError) {
  book("https://a.example", "First");
  const Book second = book("https://b.example", "Second");
  start();
  const term::Cmd crumbs = step(term::KeyMsg{"down", "", false});
  ASSERT_EQ(selected(), "Second");
  ASSERT_TRUE(RemoveBook(second.ID, DefaultRemoveBookOptions().WithDB(db_)));
  run(crumbs);
  EXPECT_EQ(screen().find("Error"), std::string::npos) << screen();
}

// The key table drives both the keys and help: a key that does anything in
// a mode has a row there, and at 80×24 scrolling reaches every row of help.
TEST_F(BooksViewTest, EveryKeyThatActsHasAHelpRowAndHelpScrollsToEveryRow) {
  std::vector<std::string> candidates{"paste"};
  for (const char* base : {"backspace", "tab", "enter", "esc", "space", "up", "down", "left", "right", "insert",
                           "delete", "pgup", "pgdown", "home", "end", "f1", "f5"}) {
    for (const char* mod : {"", "ctrl+", "alt+", "shift+"}) candidates.push_back(std::string(mod) + base);
  }
  for (char c = '!'; c <= '~'; ++c) candidates.emplace_back(1, c);
  for (char c = 'a'; c <= 'z'; ++c) {
    candidates.push_back(std::string("ctrl+") + c);
    candidates.push_back(std::string("alt+") + c);
  }
  const Book docs = folder("Docs");
  book("https://a.example", "Alpha", docs.ID, {"tag"});

  using booksview::Mode;
  const struct {
    Mode mode;
    std::vector<std::string> open;
  } modes[] = {
      {Mode::kListing, {}},
      {Mode::kInput, {"b"}},
      {Mode::kPickList, {"right", "t"}},
      {Mode::kHelp, {"?"}},
  };
  for (const auto& m : modes) {
    bool fresh = false;
    for (const std::string& key : candidates) {
      const bool has_row = std::ranges::any_of(
          Model::Keys(), [&](const booksview::KeyRow& row) { return row.mode == m.mode && row.key == key; });
      const bool types = (m.mode == Mode::kInput || m.mode == Mode::kPickList) && key.size() == 1;
      if (has_row || types) continue;
      SCOPED_TRACE(std::string(booksview::ModeName(m.mode)) + " " + key);
      if (!fresh) {
        start(80, 24);
        for (const std::string& k : m.open) press(k);
        ASSERT_EQ(books().CurrentMode(), m.mode);
        fresh = true;
      }
      const std::string before = screen();
      deliver(term::KeyMsg{key, "", false});
      // A key without a row does nothing at all.
      fresh = screen() == before && !quit_ && root_.ActiveView() == msgs::ViewBooks;
      EXPECT_TRUE(fresh) << screen();
    }
  }

  // Help at 80×24, scrolled down line by line, shows every key.
  start(80, 24);
  press("?");
  std::string seen;
  for (int i = 0; i < 200; ++i) {
    seen += screen() + "\n";
    press("down");
  }
  for (const booksview::KeyRow& row : Model::Keys()) {
    SCOPED_TRACE(row.key);
    EXPECT_NE(seen.find("   " + std::string(row.key) + " "), std::string::npos);
    EXPECT_NE(seen.find(std::string(row.help)), std::string::npos);
  }
  for (const char* key : {"D", "?", "ctrl+c", "backspace"})
    EXPECT_NE(seen.find(std::string("   ") + key + " "), std::string::npos) << key;
}

// The search reads its results a page at a time: the next page when the
// cursor comes near the end, appended with the cursor kept; an answer to a
// text since changed is dropped.
TEST_F(BooksViewTest, SearchReadsTheNextPageNearTheEndAndDropsStaleAnswers) {
  const Book birds = folder("Birds");
  for (int i = 0; i < 70; ++i) book("https://k.example/" + std::to_string(i), "Kestrel " + std::to_string(i), birds.ID);
  book("https://other.example", "Owl");
  start(80, 20);
  press("/");
  type("kestrel");
  ASSERT_TRUE(books().Searching());
  EXPECT_EQ(books().Results().Data().size(), 50u);
  EXPECT_NE(screen().find("1/70"), std::string::npos) << screen();
  press("end");
  EXPECT_EQ(books().Results().Data().size(), 70u);
  EXPECT_EQ(books().Results().Index(), 49);
  press("end");
  EXPECT_NE(screen().find("70/70"), std::string::npos) << screen();
  EXPECT_NE(screen().find("Birds"), std::string::npos) << screen();

  // The answer for "k" arrives after "o" was typed: "ko" matches nothing,
  // and the late answer does not bring back the rows of "k".
  press("ctrl+u");
  const term::Cmd changed = step(term::KeyMsg{"k", "k", false});
  const term::Cmd late = step(changed());
  type("o");
  run(late);
  EXPECT_TRUE(books().Results().Data().empty());
  EXPECT_NE(screen().find("Nothing matches"), std::string::npos) << screen();
  press("backspace");
  press("backspace");
  type("owl");
  ASSERT_EQ(books().Results().Data().size(), 1u);
  EXPECT_EQ(books().Results().Selection().Item.Name, "Owl");

  // Back where the search started.
  press("esc");
  EXPECT_FALSE(books().Searching());
  EXPECT_EQ(selected(), "Birds");
}

// While an upgrade of the file holds the first listing back, the frame says
// so; once the listing is in, the footer says it happened.
TEST_F(BooksViewTest, TheFirstFrameTellsOfAnUpgradeOfTheFile) {
  book("https://example.com/a", "Alpha");
  booksview::Env with_watch = env();
  with_watch.Upgrade = std::make_shared<booksview::UpgradeWatch>();
  root_ = Root(booksview::InitialModel(with_watch));
  deliver(term::WindowSizeMsg{80, 20});
  EXPECT_NE(screen().find("Loading…"), std::string::npos) << screen();
  with_watch.Upgrade->Started();
  deliver(booksview::UpgradingMsg{});
  EXPECT_NE(screen().find("Upgrading the database file…"), std::string::npos) << screen();
  run(root_.Init());
  EXPECT_EQ(selected(), "Alpha");
  EXPECT_NE(screen().find("1/1  Upgraded the database file to this version"), std::string::npos) << screen();
}

TEST_F(BooksViewTest, HelpAndQuitKeys) {
  start(80, 30);
  press("?");
  EXPECT_NE(screen().find("Open folder"), std::string::npos) << screen();
  press("q");  // closes help, does not quit
  EXPECT_FALSE(quit_);
  EXPECT_NE(screen().find("No filters applied"), std::string::npos) << screen();
  press("q");
  EXPECT_TRUE(quit_);
}

}  // namespace
}  // namespace sorvane::tui
