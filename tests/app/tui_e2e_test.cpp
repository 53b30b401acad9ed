// The built executable's terminal interface in a real terminal: a private
// tmux server per test, a real database in a temporary home seeded and
// checked through the command line, and a stand-in URL opener on PATH. Every
// step waits for the screen state it needs by polling.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "db/migrate.hpp"
#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::app {
namespace {

using ::testing::ElementsAre;
using testing::Lines;
using testing::Screen;
using testing::Tmux;
using Names = std::vector<std::string>;

using testing::executable;

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The cells of a table line, split at the column separators and trimmed.
Names cells(const std::string& line) {
  Names result;
  size_t start = 0;
  while (true) {
    const size_t end = line.find("│", start);
    result.push_back(trimmed(std::string_view(line).substr(start, end - start)));
    if (end == std::string::npos) return result;
    start = end + std::string_view("│").size();
  }
}

// The texts of a line of the help table, whose borders are blank: cells are
// told apart by runs of two or more spaces.
Names words(const std::string& line) {
  Names result;
  size_t start = line.find_first_not_of(' ');
  while (start != std::string::npos) {
    size_t end = line.find("  ", start);
    result.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  return result;
}

bool isRow(const std::string& line) {
  return line.find("│") != std::string::npos &&
         (line.find("📁") != std::string::npos || line.find("📖") != std::string::npos);
}

// The Name column of the listing, top to bottom.
Names listing(const Screen& screen) {
  Names names;
  for (const auto& line : screen.lines) {
    if (isRow(line)) names.push_back(cells(line).at(1));
  }
  return names;
}

// The selected row's Name in the listing, or the selected choice of a pick
// list; empty when nothing is selected.
std::string selected(const Screen& screen) {
  const auto row = screen.FirstBoldUnderlined();
  if (!row) return "";
  const Names parts = cells(screen.lines[*row]);
  return isRow(screen.lines[*row]) ? parts.at(1) : parts.at(0);
}

// The cells of the listing row named `name`; empty when there is none.
Names rowCells(const Screen& screen, const std::string& name) {
  for (const auto& line : screen.lines) {
    if (isRow(line) && cells(line).at(1) == name) return cells(line);
  }
  return {};
}

// One cell of the listing row named `name`; empty when there is no such row.
std::string cellOf(const Screen& screen, const std::string& name, size_t column) {
  const Names found = rowCells(screen, name);
  return column < found.size() ? found[column] : "";
}

// The right side of the header's title line, after the busy marker if any.
std::string breadcrumbs(const Screen& screen) {
  if (screen.lines.size() < 2) return "";
  std::string_view line = screen.lines[1];
  const size_t title = line.find("Sorvane");
  if (title == std::string::npos) return "";
  line.remove_prefix(title + std::string_view("Sorvane").size());
  if (line.starts_with(" - ⌛")) line.remove_prefix(std::string_view(" - ⌛").size());
  return trimmed(line);
}

std::string joined(const Names& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A reply of the command line in JSON mode: the exit status and the
// envelope's payload, parsed.
struct Reply {
  int status = -1;
  nlohmann::json payload;
};

class TuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    std::filesystem::create_directory(bin_);
    testing::WriteRecorder(bin_ + "/xdg-open", opened_);
  }

  Reply Sorvane(std::vector<std::string> args) {
    args.insert(args.begin(), {executable(), "--formatter", "json"});
    const testing::ProcessResult run = testing::RunProcess(args, env_);
    Reply reply{run.status, nullptr};
    const auto envelope = nlohmann::json::parse(run.out, nullptr, false);
    if (!envelope.is_object()) {
      ADD_FAILURE() << "no JSON reply from sorvane " << joined(args) << ": " << run.out << run.err;
      return reply;
    }
    reply.payload = nlohmann::json::parse(envelope.value("payload", ""), nullptr, false);
    return reply;
  }

  std::string Add(std::vector<std::string> args) {
    args.insert(args.begin(), "add");
    const Reply reply = Sorvane(args);
    EXPECT_EQ(reply.status, 0) << joined(args) << ": " << reply.payload;
    return reply.status == 0 ? reply.payload["books"][0]["id"].get<std::string>() : "";
  }
  std::string AddFolder(const std::string& name, const std::string& parent = "") {
    return parent.empty() ? Add({"folder", name}) : Add({"folder", name, "--folder", parent});
  }
  std::string AddBook(const std::string& url, const std::string& name, const std::string& folder = "",
                      const std::string& tags = "") {
    Names args{"book", url, "--name", name};
    if (!folder.empty()) args.insert(args.end(), {"--folder", folder});
    if (!tags.empty()) args.insert(args.end(), {"--tag", tags});
    return Add(args);
  }

  // Names of a folder's children (the top level for ""), in manual order.
  Names StoredNames(const std::string& folder = "") {
    const Reply reply = Sorvane({"list", "all", folder.empty() ? "--no-folder" : "--folder=" + folder});
    Names names;
    if (reply.status != 0) return names;
    for (const auto& book : reply.payload["books"]) names.push_back(book["name"].get<std::string>());
    return names;
  }

  // The stored row, or null when there is none.
  nlohmann::json Stored(const std::string& id) {
    const Reply reply = Sorvane({"get", "all", id});
    return reply.status == 0 ? reply.payload["books"][0] : nlohmann::json();
  }

  // Runs `sorvane tui` after a marker line, so that the screen it leaves and
  // its exit status can be read, and waits for its first listing.
  void Start(const Names& first_rows) {
    testing::TmuxSession session{120, 40, "echo BEFORE-MARKER; '" + executable() + "' tui; echo EXIT=$?", env_};
    term_ = std::make_unique<Tmux>(session);
    ASSERT_EQ(term_->StartError(), "");
    ASSERT_TRUE(ShowsListing(first_rows, first_rows.empty() ? "" : first_rows.front()));
    // A frame is drawn top to bottom: once the last line is there, it is whole.
    ASSERT_TRUE(
        term_->WaitFor([](const Screen& s) { return s.lines.size() == 40 && !s.lines.back().empty(); }, "the footer"));
  }

  void Press(const Names& keys) { term_->SendKeys(keys); }

  // Waits until the listing is `names`, with `row` selected unless empty.
  ::testing::AssertionResult ShowsListing(const Names& names, const std::string& row = "") {
    return term_->WaitFor(
        [&](const Screen& screen) { return listing(screen) == names && (row.empty() || selected(screen) == row); },
        "the rows [" + joined(names) + "]" + (row.empty() ? "" : " with " + row + " selected"));
  }

  ::testing::AssertionResult ShowsSelected(const std::string& row) {
    return term_->WaitFor([&](const Screen& screen) { return selected(screen) == row; }, row + " selected");
  }

  ::testing::AssertionResult ShowsBreadcrumbs(const std::string& text) {
    return term_->WaitFor([&](const Screen& screen) { return breadcrumbs(screen) == text; },
                          "breadcrumbs \"" + text + "\"");
  }

  // Types `text` one key at a time, each once the input line shows the text
  // before it after `shown` (the prompt and what was typed earlier), so that
  // the loads one key starts never overtake those of the next. With
  // `choices`, also waits for each text to be the selected choice of the pick
  // list (a typed text is offered first).
  ::testing::AssertionResult TypeStepwise(const std::string& shown, const std::string& text, bool choices = false) {
    for (size_t n = 1; n <= text.size(); ++n) {
      term_->SendLiteral(text.substr(n - 1, 1));
      const std::string typed = text.substr(0, n);
      auto echoed = term_->WaitFor(
          [&](const Screen& screen) {
            return screen.Contains(shown + typed) && (!choices || selected(screen) == typed);
          },
          "\"" + shown + typed + "\"");
      if (!echoed) return echoed;
    }
    return ::testing::AssertionSuccess();
  }

  // "q" ends the program with status 0; the previous screen is back and the
  // program printed nothing onto it.
  void QuitsCleanly() {
    Press({"q"});
    ASSERT_TRUE(term_->WaitForExit());
    EXPECT_EQ(term_->ExitStatus(), 0);
    EXPECT_FALSE(term_->AlternateOn());
    const Screen after = term_->Snapshot(Lines::kWithHistory);
    const auto marker = after.Find("BEFORE-MARKER");
    ASSERT_TRUE(marker.has_value()) << after.Text();
    ASSERT_LT(*marker + 1, after.lines.size());
    EXPECT_EQ(after.lines[*marker + 1], "EXIT=0") << after.Text();
  }

  testing::TempDir home_;
  std::string bin_ = home_.File("bin");
  std::string opened_ = home_.File("opened.log");
  std::vector<std::string> env_ = testing::TerminalEnvironment(home_.Path(), bin_);
  std::unique_ptr<Tmux> term_;
};

// The driver itself, on a shell script: keys in, styled screen out, the
// alternate screen, and the exit status with the restored screen.
TEST_F(TuiTest, DriverReadsScreensKeysAndExitStatus) {
  term_ = std::make_unique<Tmux>(testing::TmuxSession{
      40, 8,
      "echo BEFORE; printf '\\033[?1049h\\033[1mtitle\\033[0m\\nplain \\033[1;4mpicked\\033[0m 📁…\\n'; "
      "read line; "
      "printf '\\033[?1049l'; echo \"GOT=$line\"; exit 3",
      env_});
  ASSERT_EQ(term_->StartError(), "");
  ASSERT_TRUE(term_->WaitFor("picked"));
  const Screen screen = term_->Snapshot();
  EXPECT_TRUE(term_->AlternateOn());
  EXPECT_FALSE(screen.dead);
  ASSERT_EQ(screen.lines.size(), 8u);
  // The cursor stays below BEFORE on the alternate screen; bold alone is no
  // selection.
  EXPECT_EQ(screen.Find("title"), 1u) << screen.Text();
  EXPECT_EQ(screen.FirstBoldUnderlined(), 2u) << screen.Text();
  EXPECT_EQ(screen.lines[2], "plain picked 📁…");

  term_->SendLiteral("a q");
  term_->SendKeys({"BSpace", "Enter"});
  ASSERT_TRUE(term_->WaitForExit());
  EXPECT_EQ(term_->ExitStatus(), 3);
  EXPECT_FALSE(term_->AlternateOn());
  const auto lines = term_->Capture(Lines::kWithHistory);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(Names(lines.begin(), lines.begin() + 2), ElementsAre("BEFORE", "GOT=a"));
}

TEST_F(TuiTest, BrowsesFoldersSearchesOpensAndShowsHelp) {
  const std::string work = AddFolder("Work");
  AddBook("https://birds.example/k", "Kestrel notes", work, "birding,notes");
  const std::string deep = AddFolder("Deep", work);
  AddBook("https://deep.example", "Deep link", deep);
  AddFolder("Play");
  AddBook("https://alpha.example/?q=a&b=c", "Alpha site");
  AddBook("https://beta.example", "Beta blog");
  const Names top{"Work", "Play", "Alpha site", "Beta blog"};

  ASSERT_NO_FATAL_FAILURE(Start(top));
  Screen screen = term_->Snapshot();
  EXPECT_THAT(screen.lines[1], ::testing::StartsWith("   Sorvane")) << screen.Text();
  EXPECT_THAT(cells(screen.lines[5]), ElementsAre("", "Name", "URL", "Tags")) << screen.Text();
  EXPECT_THAT(rowCells(screen, "Work"), ElementsAre("📁", "Work", "", "")) << screen.Text();
  EXPECT_THAT(rowCells(screen, "Alpha site"), ElementsAre("📖", "Alpha site", "https://alpha.example/?q=a&b=c", ""));
  EXPECT_THAT(screen.lines[38], ::testing::EndsWith("Help: ?")) << screen.Text();
  EXPECT_EQ(trimmed(screen.lines[39]), "1/4" + std::string(95, ' ') + "No filters applied") << screen.Text();
  ASSERT_TRUE(ShowsBreadcrumbs("Work"));

  Press({"Down"});
  ASSERT_TRUE(ShowsSelected("Play"));
  ASSERT_TRUE(ShowsBreadcrumbs("Play"));
  Press({"Up"});
  ASSERT_TRUE(ShowsSelected("Work"));

  // Into a folder with "right" and "enter", out with "left": the cursor starts
  // on the first row each time.
  Press({"Right"});
  ASSERT_TRUE(ShowsListing({"Kestrel notes", "Deep"}, "Kestrel notes"));
  ASSERT_TRUE(ShowsBreadcrumbs("Work > Kestrel notes"));
  EXPECT_THAT(rowCells(term_->Snapshot(), "Kestrel notes"),
              ElementsAre("📖", "Kestrel notes", "https://birds.example/k", "birding, notes"));
  Press({"Down"});
  ASSERT_TRUE(ShowsSelected("Deep"));
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"Deep link"}, "Deep link"));
  ASSERT_TRUE(ShowsBreadcrumbs("Work > Deep > Deep link"));
  // Back in the parent, the cursor is on the folder just left.
  Press({"Left"});
  ASSERT_TRUE(ShowsListing({"Kestrel notes", "Deep"}, "Deep"));
  Press({"Left"});
  ASSERT_TRUE(ShowsListing(top, "Work"));
  Press({"Left"});  // already at the top level
  ASSERT_TRUE(ShowsListing(top, "Work"));

  // A search filters from its third character on; "enter" keeps it, "c"
  // drops it; "esc" while typing drops it as well.
  Press({"s"});
  ASSERT_TRUE(term_->WaitFor("Query: "));
  ASSERT_TRUE(TypeStepwise("Query: ", "lp"));
  ASSERT_TRUE(ShowsListing(top));
  ASSERT_TRUE(TypeStepwise("Query: lp", "h"));
  ASSERT_TRUE(ShowsListing({"Alpha site"}, "Alpha site"));
  Press({"Enter"});
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return trimmed(s.lines.back()).ends_with("  Query: lph"); },
                             "the filter line \"Query: lph\""));
  ASSERT_TRUE(ShowsListing({"Alpha site"}));
  Press({"c"});
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return trimmed(s.lines.back()).ends_with("No filters applied"); },
                             "the filter line \"No filters applied\""));
  ASSERT_TRUE(ShowsListing(top));
  Press({"s"});
  ASSERT_TRUE(TypeStepwise("Query: ", "bet"));
  ASSERT_TRUE(ShowsListing({"Beta blog"}));
  Press({"Escape"});
  ASSERT_TRUE(ShowsListing(top, "Work"));
  EXPECT_THAT(trimmed(term_->Capture().back()), ::testing::EndsWith("No filters applied"));

  // "enter" on a bookmark hands its URL, as one argument, to the opener and
  // leaves the listing as it is.
  Press({"Down", "Down"});
  ASSERT_TRUE(ShowsSelected("Alpha site"));
  Press({"Enter"});
  ASSERT_TRUE(term_->WaitFor([&](const Screen&) { return testing::ReadFile(opened_).ends_with("\n"); },
                             "the URL opener to run"));
  EXPECT_EQ(testing::ReadFile(opened_), "1\nhttps://alpha.example/?q=a&b=c\n");
  ASSERT_TRUE(ShowsListing(top, "Alpha site"));

  // Help replaces the listing until "esc", or "q", which closes it without
  // quitting.
  for (const char* close : {"Escape", "q"}) {
    SCOPED_TRACE(close);
    Press({"?"});
    ASSERT_TRUE(term_->WaitFor(
        [](const Screen& s) {
          const std::vector<Names> rows{{"Listing", "Input", "Pick list", "Search", "Help"},
                                        {"up", "Previous row", "Previous item", "Previous match", "Scroll up"},
                                        {"ctrl+up", "Move row up"},
                                        {"enter", "Open row", "Confirm", "Pick", "Open match"},
                                        {"/", "Search all"},
                                        {"q", "Quit", "Close help"},
                                        {"esc", "Cancel", "Cancel", "Back", "Close help"}};
          return listing(s).empty() && std::all_of(rows.begin(), rows.end(), [&](const Names& row) {
                   return std::any_of(s.lines.begin(), s.lines.end(),
                                      [&](const std::string& line) { return words(line) == row; });
                 });
        },
        "the help table in place of the listing"));
    Press({close});
    ASSERT_TRUE(ShowsListing(top, "Alpha site"));
  }
  EXPECT_TRUE(term_->AlternateOn());

  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

TEST_F(TuiTest, EditsReachTheDatabase) {
  const std::string archive = AddFolder("Archive");
  const std::string projects = AddFolder("Projects");
  AddBook("https://plain.example", "Plain", "", "existing");
  const std::string one = AddBook("https://one.example", "One", projects, "alpha,beta");
  AddBook("https://two.example", "Two", projects);
  AddBook("https://three.example", "Three", projects);

  ASSERT_NO_FATAL_FAILURE(Start({"Archive", "Projects", "Plain"}));

  // "+" adds a folder where the listing is.
  Press({"+"});
  ASSERT_TRUE(term_->WaitFor("Folder: "));
  term_->SendLiteral("Inbox");
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"Archive", "Projects", "Plain", "Inbox"}, "Archive"));
  EXPECT_THAT(StoredNames(), ElementsAre("Archive", "Projects", "Plain", "Inbox"));

  // "b" adds a bookmark, named by its URL, to the open folder.
  Press({"Down"});
  ASSERT_TRUE(ShowsSelected("Projects"));
  Press({"Right"});
  ASSERT_TRUE(ShowsListing({"One", "Two", "Three"}, "One"));
  Press({"b"});
  ASSERT_TRUE(term_->WaitFor("Bookmark: "));
  term_->SendLiteral("https://new.example/b");
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"One", "Two", "Three", "https://new.example/b"}, "One"));
  EXPECT_THAT(StoredNames(projects), ElementsAre("One", "Two", "Three", "https://new.example/b"));

  // Reordering among siblings; the cursor stays on the moved row.
  Press({"C-Down"});
  ASSERT_TRUE(ShowsListing({"Two", "One", "Three", "https://new.example/b"}, "One"));
  EXPECT_THAT(StoredNames(projects), ElementsAre("Two", "One", "Three", "https://new.example/b"));
  Press({"C-Up"});
  ASSERT_TRUE(ShowsListing({"One", "Two", "Three", "https://new.example/b"}, "One"));
  EXPECT_THAT(StoredNames(projects), ElementsAre("One", "Two", "Three", "https://new.example/b"));
  Press({"Down", "Down"});
  ASSERT_TRUE(ShowsSelected("Three"));
  Press({"C-Down"});
  ASSERT_TRUE(ShowsListing({"One", "Two", "https://new.example/b", "Three"}, "Three"));
  EXPECT_THAT(StoredNames(projects), ElementsAre("One", "Two", "https://new.example/b", "Three"));
  Press({"Up", "Up", "Up"});
  ASSERT_TRUE(ShowsSelected("One"));

  // "u" and "n" start from the stored text.
  Press({"u"});
  ASSERT_TRUE(term_->WaitFor("URL: https://one.example"));
  term_->SendLiteral("/v2");
  Press({"Enter"});
  ASSERT_TRUE(
      term_->WaitFor([](const Screen& s) { return cellOf(s, "One", 2) == "https://one.example/v2"; }, "the new URL"));
  EXPECT_EQ(Stored(one)["url"], "https://one.example/v2");
  Press({"n"});
  ASSERT_TRUE(term_->WaitFor("Name: One"));
  Press({"BSpace", "BSpace", "BSpace"});
  term_->SendLiteral("Uno");
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"Uno", "Two", "https://new.example/b", "Three"}, "Uno"));
  EXPECT_EQ(Stored(one)["name"], "Uno");

  // "t" offers a typed tag that does not exist yet as the first choice.
  Press({"t"});
  ASSERT_TRUE(term_->WaitFor("existing"));
  ASSERT_TRUE(term_->WaitFor("Add Tag:"));
  ASSERT_TRUE(TypeStepwise("Add Tag: ", "fresh", true));
  Press({"Enter"});
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return cellOf(s, "Uno", 3) == "alpha, beta, fresh"; },
                             "the new tag in the listing"));
  EXPECT_EQ(Stored(one)["tags"], nlohmann::json({"alpha", "beta", "fresh"}));

  // "T" picks among the row's own tags.
  Press({"T"});
  ASSERT_TRUE(term_->WaitFor("Remove Tag:"));
  ASSERT_TRUE(ShowsSelected("alpha"));
  Press({"Down"});
  ASSERT_TRUE(ShowsSelected("beta"));
  Press({"Enter"});
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return cellOf(s, "Uno", 3) == "alpha, fresh"; },
                             "the listing without the tag"));
  EXPECT_EQ(Stored(one)["tags"], nlohmann::json({"alpha", "fresh"}));

  // "p" moves the row into a picked folder; "P" back to the top level.
  Press({"p"});
  ASSERT_TRUE(term_->WaitFor("Change Parent:"));
  ASSERT_TRUE(term_->WaitFor("Inbox"));
  for (int i = 0; i < 3 && selected(term_->Snapshot()) != "Archive"; ++i) {
    const std::string before = selected(term_->Snapshot());
    Press({"Down"});
    ASSERT_TRUE(term_->WaitFor([&](const Screen& s) { return selected(s) != before; }, "the next folder"));
  }
  ASSERT_TRUE(ShowsSelected("Archive"));
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"Two", "https://new.example/b", "Three"}));
  EXPECT_EQ(Stored(one)["parentId"], archive);
  Press({"Left"});
  ASSERT_TRUE(ShowsListing({"Archive", "Projects", "Plain", "Inbox"}, "Projects"));
  Press({"Up"});
  ASSERT_TRUE(ShowsSelected("Archive"));
  Press({"Right"});
  ASSERT_TRUE(ShowsListing({"Uno"}, "Uno"));
  Press({"P"});
  ASSERT_TRUE(ShowsListing({}));
  EXPECT_EQ(Stored(one)["parentId"], nullptr);
  Press({"Left"});
  ASSERT_TRUE(ShowsListing({"Archive", "Projects", "Plain", "Inbox", "Uno"}, "Archive"));

  // "D" on a folder removes it with everything in it, at once.
  Press({"Down"});
  ASSERT_TRUE(ShowsSelected("Projects"));
  Press({"D"});
  ASSERT_TRUE(ShowsListing({"Archive", "Plain", "Inbox", "Uno"}));
  EXPECT_EQ(Stored(projects), nullptr);
  EXPECT_THAT(StoredNames(), ElementsAre("Archive", "Plain", "Inbox", "Uno"));
  EXPECT_EQ(Sorvane({"list", "all"}).payload["books"].size(), 4u);

  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// The footer's last line, trimmed: the position and any message at the left,
// the filters at the right.
std::string filterLine(const Screen& screen) { return screen.lines.empty() ? "" : trimmed(screen.lines.back()); }

TEST_F(TuiTest, KeepsTheRowOnResizeAndWalksAwayFromErrors) {
  AddFolder("Work");
  AddBook("https://alpha.example", "Alpha");
  ASSERT_NO_FATAL_FAILURE(Start({"Work", "Alpha"}));
  Press({"Down"});
  ASSERT_TRUE(ShowsSelected("Alpha"));
  ASSERT_TRUE(ShowsBreadcrumbs("Alpha"));

  // The new size keeps the selected row.
  term_->Resize(80, 24);
  ASSERT_TRUE(term_->WaitFor(
      [](const Screen& s) {
        return s.lines.size() == 24 && filterLine(s).ends_with("No filters applied") && s.lines[0].find("━") == 0 &&
               s.lines[0].size() == 80 * std::string_view("━").size();
      },
      "the footer on the last line of 24 and the header rule 80 wide"));
  ASSERT_TRUE(ShowsListing({"Work", "Alpha"}, "Alpha"));
  ASSERT_TRUE(ShowsBreadcrumbs("Alpha"));

  // An empty folder name fails in the core: its whole message is shown, and
  // "esc" goes back to the listing with the input open again.
  Press({"+"});
  ASSERT_TRUE(term_->WaitFor("Folder: "));
  Press({"Enter"});
  const std::string message =
      "Error: error while querying with a transaction: name validation failed while adding folder: name too short";
  auto error_shown = [&](const Screen& s) {
    std::string text;
    for (const auto& line : s.lines) {
      if (line.starts_with("esc: back")) break;
      if (!line.empty()) text += (text.empty() ? "" : " ") + trimmed(line);
    }
    return text == message;
  };
  ASSERT_TRUE(term_->WaitFor(error_shown, "the error view"));
  Press({"Escape"});
  ASSERT_TRUE(ShowsListing({"Work", "Alpha"}, "Alpha"));
  ASSERT_TRUE(term_->WaitFor("Folder: "));
  term_->SendLiteral("Inbox");
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"Work", "Alpha", "Inbox"}, "Alpha"));

  // Quitting while an error is shown fails the command, and the message is
  // on the restored screen.
  Press({"+", "Enter"});
  ASSERT_TRUE(term_->WaitFor(error_shown, "the error view"));
  Press({"q"});
  ASSERT_TRUE(term_->WaitForExit());
  EXPECT_FALSE(term_->AlternateOn());
  const Screen after = term_->Snapshot(Lines::kWithHistory);
  const auto marker = after.Find("BEFORE-MARKER");
  ASSERT_TRUE(marker.has_value()) << after.Text();
  // The shell wraps the message at the width: compared without blanks.
  auto squeezed = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  std::string rest;
  for (size_t i = *marker + 1; i < after.lines.size(); ++i) rest += after.lines[i];
  EXPECT_THAT(squeezed(rest), ::testing::StartsWith(squeezed(message + "EXIT=1"))) << after.Text();
  EXPECT_THAT(StoredNames(), ElementsAre("Work", "Alpha", "Inbox"));
}

// A name that holds terminal commands (a window title, a cleared screen, line
// breaks) is shown as text: the screen keeps its layout and the window its
// title.
TEST_F(TuiTest, HostileNamesCannotTakeOverTheTerminal) {
  const std::string hostile = "Evil\x1b]0;HACKED\a\x1b[2J\nnext";
  const std::string folder = AddFolder(hostile);
  AddBook("https://a.example", "Inside", folder);
  AddBook("https://b.example", "Plain");
  testing::TmuxSession session{120, 40, "'" + executable() + "' tui", env_};
  term_ = std::make_unique<Tmux>(session);
  ASSERT_EQ(term_->StartError(), "");
  const std::string title = term_->Title();
  const std::string shown = "Evil\uFFFD]0;HACKED\uFFFD\uFFFD[2J\uFFFDnext";
  ASSERT_TRUE(ShowsListing({shown, "Plain"}, shown));
  ASSERT_TRUE(ShowsBreadcrumbs(shown));
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return filterLine(s).ends_with("No filters applied"); },
                             "the footer on the last line"));
  Press({"Right"});
  ASSERT_TRUE(ShowsBreadcrumbs(shown + " > Inside"));
  Press({"Left"});
  ASSERT_TRUE(ShowsListing({shown, "Plain"}, shown));
  Press({"n"});
  ASSERT_TRUE(term_->WaitFor("Name: " + shown));
  EXPECT_EQ(term_->Title(), title);
  Press({"Escape"});
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return !s.Contains("Name: "); }, "the input closed"));
  Press({"q"});
  ASSERT_TRUE(term_->WaitForExit());
  EXPECT_EQ(term_->Title(), title);
  EXPECT_EQ(Stored(folder)["name"], hostile);
}

// "b", a URL, "enter", then "n" and "Project Docs" typed at 40 ms a key: the
// keys that meet the running add are dropped with the rest of their burst,
// so the "D" of "Docs" deletes nothing and the "q" of a "quick note" does not
// quit.
TEST_F(TuiTest, ATypingBurstDuringAnEditRunsNoCommand) {
  const std::string project = AddFolder("Project");
  for (int i = 0; i < 30; ++i) AddBook("https://p.example/" + std::to_string(i), "P" + std::to_string(i), project);
  AddBook("https://top.example", "Top");
  ASSERT_NO_FATAL_FAILURE(Start({"Project", "Top"}));
  for (const std::string text : {"Project Docs", "quick note"}) {
    SCOPED_TRACE(text);
    Press({"b"});
    ASSERT_TRUE(term_->WaitFor("Bookmark: "));
    term_->SendLiteral("https://burst.example/" + std::to_string(text.size()));
    Press({"Enter"});
    for (const char c : "n" + text) {
      term_->SendLiteral(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return listing(s).size() >= 3; }, "the new bookmark"));
    // Whatever the burst met, it ran nothing: the input it opened, if any,
    // holds the text, and the rows are all there.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Press({"Escape"});
    // A key that follows ESC within the terminal's escape timeout reads as
    // alt+key: the next "b" waits until the Escape was taken on its own.
    ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return !s.Contains("Name: ") && !s.Contains("Ignored"); },
                               "the Escape taken"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(term_->Snapshot().dead);
  }
  EXPECT_EQ(StoredNames(project).size(), 30u);
  EXPECT_THAT(StoredNames(), ElementsAre("Project", "Top", "https://burst.example/12", "https://burst.example/10"));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// Jumps by key, each with the row it selects and the position it shows; back
// from a folder the cursor is on that folder; help scrolls to every key at
// 80×24.
TEST_F(TuiTest, JumpsShowThePositionAndHelpScrollsToEveryKey) {
  Names top;
  std::string folder;
  for (int i = 0; i < 60; ++i) {
    top.push_back("Row " + std::to_string(i));
    const std::string id = AddFolder(top.back());
    if (i == 40) folder = id;
  }
  AddBook("https://in.example", "In forty", folder);
  ASSERT_NO_FATAL_FAILURE(Start(Names(top.begin(), top.begin() + 28)));
  const struct {
    const char* key;
    const char* row;
    const char* position;
  } jumps[] = {
      {"End", "Row 59", "60/60"},   {"Home", "Row 0", "1/60"},    {"G", "Row 59", "60/60"},
      {"g", "Row 0", "1/60"},       {"NPage", "Row 28", "29/60"}, {"NPage", "Row 56", "57/60"},
      {"PPage", "Row 28", "29/60"}, {"Up", "Row 27", "28/60"},
  };
  for (const auto& j : jumps) {
    SCOPED_TRACE(j.key);
    Press({j.key});
    ASSERT_TRUE(ShowsSelected(j.row));
    ASSERT_TRUE(term_->WaitFor([&](const Screen& s) { return filterLine(s).starts_with(j.position); }, j.position));
  }
  for (int i = 0; i < 13; ++i) Press({"Down"});
  ASSERT_TRUE(ShowsSelected("Row 40"));
  Press({"Right"});
  ASSERT_TRUE(ShowsListing({"In forty"}, "In forty"));
  Press({"Left"});
  ASSERT_TRUE(ShowsSelected("Row 40"));
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return filterLine(s).starts_with("41/60"); }, "41/60"));

  term_->Resize(80, 24);
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return s.lines.size() == 24; }, "24 lines"));
  ASSERT_TRUE(ShowsSelected("Row 40"));
  Press({"?"});
  ASSERT_TRUE(term_->WaitFor("Pick list"));
  std::set<std::string> keys;
  for (int i = 0; i < 40; ++i) {
    for (const auto& line : term_->Capture()) {
      const Names found = words(line);
      if (!found.empty()) keys.insert(found.front());
    }
    Press({"Down"});
  }
  for (const char* key : {"up", "D", "?", "ctrl+c", "backspace", "ctrl+w", "alt+f", "pgdown", "q", "esc"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
  Press({"Escape"});
  ASSERT_TRUE(ShowsSelected("Row 40"));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// "D" on a folder of several thousand items, then "z": the same rows come
// back, IDs and order keys included.
TEST_F(TuiTest, UndoBringsBackADeletedFolderWhole) {
  const std::string media = AddFolder("Media");
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = 0; i < 3000; ++i) {
    html += "<DT><A HREF=\"https://media.example/" + std::to_string(i) + "\">Clip " + std::to_string(i) + "</A>\n";
  }
  html += "</DL><p>\n";
  const std::string file = home_.File("media.html");
  testing::WriteFile(file, html);
  ASSERT_EQ(Sorvane({"import", file, "--folder", media}).status, 0);
  AddBook("https://top.example", "Top");
  const nlohmann::json before = Sorvane({"list", "all"}).payload;
  ASSERT_EQ(before["books"].size(), 3002u);

  ASSERT_NO_FATAL_FAILURE(Start({"Media", "Top"}));
  Press({"D"});
  ASSERT_TRUE(ShowsListing({"Top"}));
  ASSERT_TRUE(term_->WaitFor("Removed folder Media and 3,000 items — z brings it back"));
  EXPECT_EQ(Sorvane({"list", "all"}).payload["books"].size(), 1u);
  Press({"z"});
  ASSERT_TRUE(ShowsListing({"Media", "Top"}));
  ASSERT_TRUE(term_->WaitFor("Restored folder Media and 3,000 items"));
  EXPECT_EQ(Sorvane({"list", "all"}).payload, before);
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// NO_COLOR and TERM=dumb: no colour anywhere, the selected row in reverse
// video; an empty folder says how to fill it.
TEST_F(TuiTest, WithoutColoursTheSelectionIsInReverseVideo) {
  const std::string empty = AddFolder("Empty one");
  AddBook("https://a.example", "Alpha");
  for (const char* setting : {"NO_COLOR=1", "TERM=dumb"}) {
    SCOPED_TRACE(setting);
    std::vector<std::string> env = env_;
    if (std::string_view(setting).starts_with("TERM="))
      std::erase_if(env, [](const std::string& v) { return v.starts_with("TERM="); });
    env.emplace_back(setting);
    term_ = std::make_unique<Tmux>(testing::TmuxSession{120, 40, "'" + executable() + "' tui", env});
    ASSERT_EQ(term_->StartError(), "");
    ASSERT_TRUE(ShowsListing({"Empty one", "Alpha"}, "Empty one"));
    Press({"Down"});
    ASSERT_TRUE(ShowsSelected("Alpha"));
    ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return filterLine(s).starts_with("2/2"); }, "2/2"));
    const std::regex colour("\x1b\\[([0-9]+;)*(3[0-7]|9[0-7])(;[0-9]+)*m");
    const std::regex reverse("\x1b\\[([0-9]+;)*7(;[0-9]+)*m");
    const std::vector<std::string> styled = term_->CaptureStyled();
    for (const std::string& line : styled) EXPECT_FALSE(std::regex_search(line, colour)) << line;
    const auto row = std::ranges::find_if(styled, [](const std::string& l) {
      return l.find("Alpha") != std::string::npos && l.find("📖") != std::string::npos;
    });
    ASSERT_NE(row, styled.end());
    EXPECT_TRUE(std::regex_search(*row, reverse)) << *row;
    Press({"Up", "Right"});
    ASSERT_TRUE(term_->WaitFor("Empty — b adds a bookmark, + a folder"));
    Press({"q"});
    ASSERT_TRUE(term_->WaitForExit());
  }
  EXPECT_NE(empty, "");
}

// The input's editing keys and a pasted text with a line break, on the real
// terminal.
TEST_F(TuiTest, TheInputEditsByWordAndLineAndTakesPastedLines) {
  AddBook("https://a.example", "alpha beta gamma");
  ASSERT_NO_FATAL_FAILURE(Start({"alpha beta gamma"}));
  const struct {
    Names keys;
    const char* shows;
  } steps[] = {
      {{"n"}, "Name: alpha beta gamma"},   {{"C-w"}, "Name: alpha beta "},    {{"M-b", "C-k"}, "Name: alpha "},
      {{"Home", "Delete"}, "Name: lpha "}, {{"End", "BSpace"}, "Name: lpha"}, {{"C-a", "C-e", "C-u"}, "Name: "},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shows);
    Press(step.keys);
    ASSERT_TRUE(term_->WaitFor(
        [&](const Screen& s) {
          return s.lines.size() > 38 && trimmed(s.lines[38]).starts_with(std::string(step.shows) + " ");
        },
        step.shows));
  }
  term_->SendHex("\x1b[200~two\nlines\x1b[201~");
  ASSERT_TRUE(term_->WaitFor("Name: two lines"));
  Press({"Enter"});
  ASSERT_TRUE(ShowsListing({"two lines"}));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// "/" searches the whole tree: words in any order, the results ranked as the
// command line ranks them, with their folders and the matched words in bold
// reverse video; "right" lands on the match in its folder, "esc" goes back
// to the row the search started from, "enter" opens a bookmark; a text the
// search refuses says why.
TEST_F(TuiTest, SearchOfTheWholeTreeGoesToTheMatchOrBack) {
  const std::string work = AddFolder("Work");
  const std::string birds = AddFolder("Birds", work);
  AddBook("https://birds.example/k", "Kestrel field notes", birds, "raptors");
  AddBook("https://notes.example/k", "Notes", birds, "kestrel");
  AddBook("https://other.example", "Other", birds);
  AddFolder("Kestrel notes");
  AddBook("https://plain.example", "Plain");
  const Names top{"Work", "Kestrel notes", "Plain"};
  const Reply ranked = Sorvane({"search", "notes", "kestrel"});
  ASSERT_EQ(ranked.status, 0);
  Names expected;
  for (const auto& result : ranked.payload["results"]) expected.push_back(result["book"]["name"].get<std::string>());
  ASSERT_EQ(expected.size(), 3u) << ranked.payload;

  ASSERT_NO_FATAL_FAILURE(Start(top));
  Press({"End"});
  ASSERT_TRUE(ShowsSelected("Plain"));

  // Typed in the other order; each key searches again.
  Press({"/"});
  ASSERT_TRUE(term_->WaitFor("Type words in any order"));
  ASSERT_TRUE(TypeStepwise("Search: ", "kestrel notes"));
  ASSERT_TRUE(ShowsListing(expected, expected.front()));
  Screen screen = term_->Snapshot();
  EXPECT_THAT(rowCells(screen, "Kestrel field notes"),
              ElementsAre("📖", "Kestrel field notes", "Work › Birds", "https://birds.example/k", "raptors"))
      << screen.Text();
  EXPECT_THAT(rowCells(screen, "Kestrel notes"), ElementsAre("📁", "Kestrel notes", "(top level)", "", ""));
  EXPECT_TRUE(term_->WaitFor([](const Screen& s) { return filterLine(s).starts_with("1/3"); }, "1/3"));
  // The matched words stand out in bold reverse video, the rest of the row
  // does not.
  const std::vector<std::string> styled = term_->CaptureStyled();
  const auto notes =
      std::ranges::find_if(styled, [](const std::string& l) { return l.find("Work › Birds") != std::string::npos; });
  ASSERT_NE(notes, styled.end());
  EXPECT_TRUE(std::regex_search(*notes, std::regex("\x1b\\[[0-9;]*7[0-9;]*m[Kk]estrel"))) << *notes;
  EXPECT_FALSE(std::regex_search(*notes, std::regex("\x1b\\[[0-9;]*7[0-9;]*m field"))) << *notes;

  // "esc": back on the row the search started from.
  Press({"Escape"});
  ASSERT_TRUE(ShowsListing(top, "Plain"));
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return filterLine(s).starts_with("3/3"); }, "3/3"));

  // "right" at the end of the text: the match's folder, the match selected.
  Press({"/"});
  ASSERT_TRUE(TypeStepwise("Search: ", "notes kestrel"));
  ASSERT_TRUE(ShowsListing(expected, expected.front()));
  while (selected(term_->Snapshot()) != "Kestrel field notes") {
    const std::string before = selected(term_->Snapshot());
    Press({"Down"});
    ASSERT_TRUE(term_->WaitFor([&](const Screen& s) { return selected(s) != before; }, "the next match"));
  }
  Press({"Right"});
  ASSERT_TRUE(ShowsListing({"Kestrel field notes", "Notes", "Other"}, "Kestrel field notes"));
  ASSERT_TRUE(ShowsBreadcrumbs("Work > Birds > Kestrel field notes"));
  Press({"Left"});
  ASSERT_TRUE(ShowsListing({"Birds"}, "Birds"));

  // "enter" on a bookmark opens it and keeps the search open.
  Press({"/"});
  ASSERT_TRUE(TypeStepwise("Search: ", "#raptors"));
  ASSERT_TRUE(ShowsListing({"Kestrel field notes"}, "Kestrel field notes"));
  Press({"Enter"});
  ASSERT_TRUE(term_->WaitFor([&](const Screen&) { return testing::ReadFile(opened_).ends_with("\n"); },
                             "the URL opener to run"));
  EXPECT_EQ(testing::ReadFile(opened_), "1\nhttps://birds.example/k\n");
  ASSERT_TRUE(ShowsListing({"Kestrel field notes"}));

  // A text over the search's limit of words says so, and "esc" still goes
  // back.
  Press({"C-u"});
  std::string words;
  for (int i = 0; i < 40; ++i) words += "w" + std::to_string(i) + " ";
  term_->SendHex("\x1b[200~" + words + "\x1b[201~");
  ASSERT_TRUE(term_->WaitFor("The search text is too long: at most 1024 bytes and 32 words"));
  EXPECT_TRUE(listing(term_->Snapshot()).empty());
  Press({"Escape"});
  ASSERT_TRUE(ShowsListing({"Birds"}, "Birds"));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// Links whose last check found them gone or failing carry a mark of their
// own in the listing (a sign, not a colour), and the footer says why while
// the row is selected; a check of an earlier URL, or one that found the link
// well, marks nothing.
TEST_F(TuiTest, GoneAndFailingLinksAreMarkedWithTheReasonInTheFooter) {
  const std::string gone = AddBook("https://gone.example/", "Gone page");
  const std::string broken = AddBook("https://broken.example/", "Broken host");
  const std::string fine = AddBook("https://fine.example/", "Fine page");
  const std::string moved = AddBook("https://moved.example/new", "Moved page");
  const std::string folder = AddFolder("Folder");
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = 0; i < 40; ++i) {
    html += "<DT><A HREF=\"https://many.example/" + std::to_string(i) + "\">Row " + std::to_string(i) + "</A>\n";
  }
  html += "</DL><p>\n";
  testing::WriteFile(home_.File("many.html"), html);
  ASSERT_EQ(Sorvane({"import", home_.File("many.html")}).status, 0);
  const std::string last = AddBook("https://last.example/", "Last gone");
  // The checks are recorded in the file as a check run would leave them: no
  // test reaches the network.
  const std::string db = home_.File(".sorvane/bookmarks.db");
  testing::ExecSQL(db,
                   "INSERT INTO link_checks (bookmark_id, url, checked, outcome, status, final_url, error) VALUES "
                   "('" +
                       gone +
                       "', 'https://gone.example/', datetime('now', '-3 days'), 'gone', 404, NULL, NULL), "
                       "('" +
                       broken +
                       "', 'https://broken.example/', datetime('now', '-2 hours'), 'error', NULL, NULL, "
                       "'Could not resolve host: broken.example'), "
                       "('" +
                       fine +
                       "', 'https://fine.example/', datetime('now'), 'ok', 200, NULL, NULL), "
                       "('" +
                       moved +
                       "', 'https://moved.example/old', datetime('now'), 'gone', 410, NULL, NULL), "
                       "('" +
                       last + "', 'https://last.example/', datetime('now', '-1 days'), 'gone', 410, NULL, NULL)");
  (void)folder;

  ASSERT_NO_FATAL_FAILURE(Start({"Gone page", "Broken host", "Fine page", "Moved page", "Folder", "Row 0",  "Row 1",
                                 "Row 2",     "Row 3",       "Row 4",     "Row 5",      "Row 6",  "Row 7",  "Row 8",
                                 "Row 9",     "Row 10",      "Row 11",    "Row 12",     "Row 13", "Row 14", "Row 15",
                                 "Row 16",    "Row 17",      "Row 18",    "Row 19",     "Row 20", "Row 21", "Row 22"}));
  const struct {
    const char* name;
    const char* cell;
  } marks[] = {
      {"Gone page", "📖✗"}, {"Broken host", "📖!"}, {"Fine page", "📖"}, {"Moved page", "📖"}, {"Folder", "📁"}};
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return cellOf(s, "Gone page", 0) == "📖✗"; }, "the mark"));
  for (const auto& mark : marks) {
    SCOPED_TRACE(mark.name);
    EXPECT_EQ(cellOf(term_->Snapshot(), mark.name, 0), mark.cell);
  }
  ASSERT_TRUE(term_->WaitFor(
      [](const Screen& s) { return filterLine(s).starts_with("1/46  Link gone: 404 Not Found, checked 3 days ago"); },
      "the reason of the first row"));
  Press({"Down"});
  ASSERT_TRUE(term_->WaitFor(
      [](const Screen& s) {
        return filterLine(s).starts_with(
            "2/46  Link error: Could not resolve host: broken.example, checked 2 hours ago");
      },
      "the reason of the second row"));
  Press({"Down"});
  ASSERT_TRUE(term_->WaitFor(
      [](const Screen& s) { return filterLine(s).starts_with("3/46") && !filterLine(s).contains("Link"); },
      "no reason for a link that is well"));
  // Rows far below the first screen are read when the frame comes to them.
  Press({"End"});
  ASSERT_TRUE(term_->WaitFor([](const Screen& s) { return cellOf(s, "Last gone", 0) == "📖✗"; }, "the last mark"));
  ASSERT_TRUE(term_->WaitFor(
      [](const Screen& s) { return filterLine(s).starts_with("46/46  Link gone: 410 Gone, checked 1 day ago"); },
      "the reason of the last row"));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// A file of the first schema, as an early version left it, holding one
// bookmark.
void WriteOldFile(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    auto conn = db::Connection::Setup(path);
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(db::configureDB(*conn));
    ASSERT_TRUE(db::migrateDBWith(*conn, db::builtinMigrations().first(1)));
  }
  testing::ExecSQL(path, R"sql(INSERT INTO bookmarks (id, is_folder, name, url, description, "order") VALUES
      ('a', 0, 'Kestrel nest', 'https://birds.example/', NULL, '1'))sql");
}

// The one-time upgrade of a file of an earlier version says so: the
// interface's first screen, and on the command line a line on standard
// error when it is a terminal and the upgrade runs long (here at once,
// through the tests' setting of that moment); through a pipe nothing.
TEST_F(TuiTest, AnUpgradeOfTheFileSaysSo) {
  const std::string db = home_.File(".sorvane/bookmarks.db");
  ASSERT_NO_FATAL_FAILURE(WriteOldFile(db));
  ASSERT_NO_FATAL_FAILURE(Start({"Kestrel nest"}));
  ASSERT_TRUE(term_->WaitFor(
      [](const Screen& s) { return filterLine(s).starts_with("1/1  Upgraded the database file to this version"); },
      "the note of the upgrade"));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());

  ASSERT_NO_FATAL_FAILURE(WriteOldFile(home_.File("piped.db")));
  std::vector<std::string> env = env_;
  env.emplace_back("SORVANE_UPGRADE_NOTICE_MS=0");
  const testing::ProcessResult piped =
      testing::RunProcess({executable(), "--db", home_.File("piped.db"), "list", "all"}, env);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  ASSERT_NO_FATAL_FAILURE(WriteOldFile(home_.File("shown.db")));
  term_ = std::make_unique<Tmux>(testing::TmuxSession{
      120, 10,
      "'" + executable() + "' --db '" + home_.File("shown.db") + "' --formatter json list all >/dev/null; echo EXIT=$?",
      env});
  ASSERT_EQ(term_->StartError(), "");
  ASSERT_TRUE(term_->WaitFor("EXIT=0"));
  // With the history: tmux's line about the ended pane can scroll the first
  // line off the screen.
  const Screen screen = term_->Snapshot(testing::Lines::kWithHistory);
  ASSERT_TRUE(screen.Find("Upgrading the database file ").has_value()) << screen.Text();
  EXPECT_TRUE(screen.Text().find("shown.db… done") != std::string::npos) << screen.Text();
}

// Narrow windows leave out the URL and then the tags, so that the name
// keeps its room; names are cut with an ellipsis, wide characters whole.
TEST_F(TuiTest, NarrowWindowsKeepTheNameReadable) {
  AddBook("https://birds.example/k", "Kestrel field notes", "", "raptors");
  AddBook("https://jp.example/", "日本語のブックマーク名前です");
  const struct {
    int width;
    Names header;
    std::string latin;
    std::string wide;
  } cases[] = {
      {20, {"", "Name"}, "Kestrel fie…", "日本語のブ…"},
      {30, {"", "Name"}, "Kestrel field notes", "日本語のブック…"},
      {40, {"", "Name", "URL"}, "Kestrel field…", "日本語のブッ…"},
      {60, {"", "Name", "URL", "Tags"}, "Kestrel field …", "日本語のブック…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    term_ = std::make_unique<Tmux>(testing::TmuxSession{c.width, 20, "'" + executable() + "' tui", env_});
    ASSERT_EQ(term_->StartError(), "");
    ASSERT_TRUE(ShowsListing({c.latin, c.wide}, c.latin));
    const Screen screen = term_->Snapshot();
    const auto header =
        std::ranges::find_if(screen.lines, [](const std::string& l) { return l.find("Name") != std::string::npos; });
    ASSERT_NE(header, screen.lines.end()) << screen.Text();
    EXPECT_EQ(cells(*header), c.header) << screen.Text();
    Press({"Down"});
    ASSERT_TRUE(ShowsSelected(c.wide));
    Press({"q"});
    ASSERT_TRUE(term_->WaitForExit());
  }
}

}  // namespace
}  // namespace sorvane::app
