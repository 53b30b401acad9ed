// Every command run in-process against a database in a fresh folder, with a
// clock that advances 1.5ms per reading, so each success line says 1.5ms.

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/parser.hpp"
#include "json/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {
namespace {

using testing::Outcome;

// Each test gets a fresh TempDir, so db_ names a file that does not exist until some command opens
// it. clock_ and colors_ carry over between runs within one test, so a test can switch colors_
// before a run and must switch it back itself.
class CommandsTest : public ::testing::Test {
 protected:
  // Passing 1 to setenv overwrites any value inherited from the environment running the tests, so
  // configuration and manifest files land in dir_ rather than in a real home folder.
  void SetUp() override {
    // The data folder (configuration, default database) and the browsers'
    // folders are inside the test's own folder.
    ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1);
    ::setenv("SNAP_REAL_HOME", dir_.Path().c_str(), 1);
  }
  // Unsetting both variables keeps later tests from seeing the path of a folder that is deleted
  // along with this fixture.
  void TearDown() override {
    ::unsetenv("SNAP_USER_COMMON");
    ::unsetenv("SNAP_REAL_HOME");
  }

  // Runs `sorvane ARGS` as given.
  Outcome bare(std::vector<std::string> args, int width = 0) {
    // The vector is laid out as a command line with the program name first. run and json add their
    // flags in front of ARGS before this, giving "sorvane --db DB --formatter json ARGS" for json.
    args.insert(args.begin(), "sorvane");
    // Both writers keep their text in memory. out receives results and error boxes alike, while
    // err is only checked.
    sys::StringWriter out, err;
    Context ctx;
    ctx.Writer = &out;
    // Each reading adds 1500 microseconds to clock_ before returning it, so readings go 1.5ms,
    // 3ms, 4.5ms and so on across all runs of a test. Only the step between readings is constant,
    // which is why the elapsed time shown is the same for every command.
    ctx.Now = [this] {
      clock_ += std::chrono::microseconds(1500);
      return clock_;
    };
    // colors_ is read at each run, so a change made by the test takes effect on the next command.
    // width is captured by value, and 0 stands for a console whose width is unknown, which leaves
    // tables at their natural width.
    ctx.Screen = Screen{colors_, [width] { return width; }};
    // Failures are reported through out and the returned status, not through err, so this check
    // runs on every command, including those expected to fail.
    const int status = Execute(args, ctx, err);
    EXPECT_EQ(err.Text(), "") << "standard error of a command";
    return {status, out.Text(), err.Text()};
  }
  // Runs `sorvane --db DB ARGS`.
  Outcome run(std::vector<std::string> args, int width = 0) {
    // Global flags are accepted before the command name (see
    // GlobalFlagsWorkBeforeAndAfterTheCommand), so putting them in front leaves ARGS untouched.
    args.insert(args.begin(), {"--db", db_});
    return bare(std::move(args), width);
  }
  // The formatter flag goes in front of ARGS, and run then puts --db in front of it.
  Outcome json(std::vector<std::string> args) {
    args.insert(args.begin(), {"--formatter", "json"});
    return run(std::move(args));
  }

  // The books of a successful JSON result, as parsed JSON.
  json::Value books(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    auto envelope = json::Parse(outcome.out);
    EXPECT_TRUE(envelope) << outcome.out;
    if (!envelope) return {};
    auto payload = json::Parse((*envelope)["payload"].get<std::string>());
    return payload ? (*payload)["books"] : json::Value();
  }
  // Returns the id only when exactly one book came back, and an empty string otherwise. Callers
  // that build on the id therefore assert it is non-empty, or let later lookups fail.
  std::string id(const Outcome& outcome) {
    const auto list = books(outcome);
    return list.size() == 1 ? list[0]["id"].get<std::string>() : std::string();
  }
  // Keeps the order in which the command returned the books, so comparisons against this list also
  // check ordering.
  std::vector<std::string> names(const Outcome& outcome) {
    std::vector<std::string> out;
    for (const auto& book : books(outcome)) out.push_back(book["name"].get<std::string>());
    return out;
  }

  // dir_ must stay declared before db_, because members are initialised in declaration order and
  // db_'s initialiser calls dir_.File.
  testing::TempDir dir_;
  std::string db_ = dir_.File("bookmarks.db");
  std::chrono::nanoseconds clock_{0};
  // kNone keeps escape sequences out of the output, so expected text can be compared byte for
  // byte.
  term::ColorProfile colors_ = term::ColorProfile::kNone;
};

// Searching resumes after the inserted text, so a replacement that contains from is not scanned
// again. For example, replace("--", "-", "─") finds "-" at 0, resumes at 0 + 3 bytes (the UTF-8
// size of ─), and yields "──".
std::string replace(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(CommandsTest, AddBookInJSONIsOneEnvelopeAndALineBreak) {
  const Outcome added = json({"add", "book", "--name", "<Example>", "--description", "A & B", "--tag", "a,b", "--tag",
                              "c", "https://example.com/?x=1&y=2"});
  const std::string book_id = id(added);
  ASSERT_FALSE(book_id.empty());
  const std::string want = replace(
      R"({"kind":"books","payload":"{\"books\":[{\"id\":\"ID\",\"url\":\"https://example.com/?x=1\\u0026y=2\",)"
      R"(\"name\":\"\\u003cExample\\u003e\",\"description\":\"A \\u0026 B\",\"parentId\":null,\"isFolder\":false,)"
      R"(\"parentName\":null,\"tags\":[\"a\",\"b\",\"c\"]}]}"})"
      "\n",
      "ID", book_id);
  EXPECT_EQ(added.out, want);
  // Reading the book back gives exactly the same bytes as the add did.
  EXPECT_EQ(json({"get", "all", book_id}).out, want);
}

// Pretty output puts a table first and the success box after it. The ID row only lines up with the
// borders once replace has put the real id in place, because the id exactly fills the right
// column.
TEST_F(CommandsTest, AddBookPrettyIsATableAndTheSuccessLine) {
  // The book is made through JSON only to learn its id; the pretty run that follows is the one
  // being checked.
  const std::string book_id = id(json({"add", "book", "https://example.com", "--tag", "x"}));
  const Outcome got = run({"get", "all", book_id});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, replace("╭────────────────┬──────────────────────────────────────╮\n"
                             "│ 📖             │ ID │\n"
                             "├────────────────┼──────────────────────────────────────┤\n"
                             "│ Name           │ https://example.com                  │\n"
                             "├────────────────┼──────────────────────────────────────┤\n"
                             "│ URL            │ https://example.com                  │\n"
                             "├────────────────┼──────────────────────────────────────┤\n"
                             "│ Description    │ NULL                                 │\n"
                             "├────────────────┼──────────────────────────────────────┤\n"
                             "│ Folder         │ NULL                                 │\n"
                             "├────────────────┼──────────────────────────────────────┤\n"
                             "│ Tags           │ x                                    │\n"
                             "╰────────────────┴──────────────────────────────────────╯\n"
                             "╭──────────────╮\n"
                             "│ Got in 1.5ms │\n"
                             "╰──────────────╯\n",
                             "ID", book_id));
  // Without --tag the Tags cell is blank, while a missing Description or Folder shows NULL.
  const Outcome added = run({"add", "book", "https://example.org"});
  EXPECT_EQ(added.status, 0);
  EXPECT_TRUE(
      added.out.ends_with("│ Tags           │                                      │\n"
                          "╰────────────────┴──────────────────────────────────────╯\n"
                          "╭────────────────╮\n"
                          "│ Added in 1.5ms │\n"
                          "╰────────────────╯\n"))
      << added.out;
}

// Builds Reading > Deep > Inner plus a top-level Top, so each listing below can be told apart by
// which of the four names it returns.
TEST_F(CommandsTest, FoldersNestAndListingsFilterByParent) {
  const std::string reading = id(json({"add", "folder", "Reading"}));
  const std::string deep = id(json({"add", "folder", "Deep", "--folder", reading}));
  const std::string inner = id(json({"add", "book", "https://inner.example", "--name", "Inner", "--folder", deep}));
  id(json({"add", "book", "https://top.example", "--name", "Top"}));

  // list books returns bookmarks at every depth and no folders, and --no-folder keeps only those
  // at the top level.
  EXPECT_EQ(names(json({"list", "books", "--no-folder"})), (std::vector<std::string>{"Top"}));
  EXPECT_EQ(names(json({"list", "books"})), (std::vector<std::string>{"Inner", "Top"}));
  EXPECT_EQ(names(json({"list", "folders", "--order", "name"})), (std::vector<std::string>{"Deep", "Reading"}));
  // --folder returns only direct children: Deep, but not Inner, which sits one level lower.
  EXPECT_EQ(names(json({"list", "all", "--folder", reading})), (std::vector<std::string>{"Deep"}));
  EXPECT_EQ(names(json({"list", "all", "--no-folder"})), (std::vector<std::string>{"Reading", "Top"}));
  // Ordering by name descending spans folders and bookmarks together.
  EXPECT_EQ(names(json({"list", "all", "--order", "name", "--dir", "desc"})),
            (std::vector<std::string>{"Top", "Reading", "Inner", "Deep"}));
  EXPECT_EQ(names(json({"list", "all", "--first", "1"})).size(), 1u);

  // get reports both the parent's id and the parent's name.
  const auto inner_book = books(json({"get", "all", inner}));
  EXPECT_EQ(inner_book[0]["parentId"], deep);
  EXPECT_EQ(inner_book[0]["parentName"], "Deep");

  // The chain runs from the top-level folder down and ends with the item's own name. The payload
  // key is ParentNames, capitalised unlike the other payload keys.
  const Outcome parents = json({"list", "parent-names", inner});
  EXPECT_EQ(parents.status, 0);
  EXPECT_EQ(parents.out, R"({"kind":"parent-names","payload":"{\"ParentNames\":[\"Reading\",\"Deep\",\"Inner\"]}"})"
                         "\n");
  EXPECT_EQ(run({"list", "parent-names", inner}).out,
            "╭────────────────────────╮\n"
            "│ Reading > Deep > Inner │\n"
            "╰────────────────────────╯\n"
            "╭─────────────────╮\n"
            "│ Listed in 1.5ms │\n"
            "╰─────────────────╯\n");

  // Moving the subtree to the top level, then removing it with its content.
  EXPECT_EQ(books(json({"update", "folder", deep, "--no-folder", "--name", "Shallow"}))[0]["parentId"], nullptr);
  // Deep was moved out of Reading just before, so removing Reading removes only Reading itself. In
  // JSON, a success prints nothing at all.
  const Outcome removed = json({"remove", "folder", reading});
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.out, "");
  // Removing Deep also removes Inner inside it, leaving Top as the only item. The pretty form
  // prints just the success box.
  EXPECT_EQ(run({"remove", "folder", deep}).out,
            "╭──────────────────╮\n"
            "│ Removed in 1.5ms │\n"
            "╰──────────────────╯\n");
  EXPECT_EQ(names(json({"list", "all"})), (std::vector<std::string>{"Top"}));
}

// Listings keep creation order until --before or --after moves an item among the bookmarks beside
// it.
TEST_F(CommandsTest, BeforeAndAfterPlaceABookmarkAmongItsSiblings) {
  const std::string one = id(json({"add", "book", "https://1.example", "--name", "one"}));
  const std::string two = id(json({"add", "book", "https://2.example", "--name", "two"}));
  const std::string three = id(json({"add", "book", "https://3.example", "--name", "three"}));
  EXPECT_EQ(names(json({"list", "all"})), (std::vector<std::string>{"one", "two", "three"}));
  // "three --before one" gives three, one, two. Then "one --after two" gives three, two, one.
  json({"update", "book", three, "--before", one});
  EXPECT_EQ(names(json({"list", "all"})), (std::vector<std::string>{"three", "one", "two"}));
  json({"update", "book", one, "--after", two});
  EXPECT_EQ(names(json({"list", "all"})), (std::vector<std::string>{"three", "two", "one"}));

  // Several fields change in one update, and --no-description clears the description to null
  // rather than leaving it unchanged.
  const auto updated = books(json({"update", "book", two, "--url", "https://two.example", "--description", "d"}));
  EXPECT_EQ(updated[0]["url"], "https://two.example");
  EXPECT_EQ(updated[0]["description"], "d");
  EXPECT_EQ(books(json({"update", "book", two, "--no-description"}))[0]["description"], nullptr);
}

// Each case pairs a flag with its no- counterpart. After both the pretty and the JSON run the
// database file must still not exist, so the clash is caught before any database is opened. In the
// first case both pairs clash, and the description message is the one reported.
TEST_F(CommandsTest, ExclusiveFlagsFailBeforeTheDatabaseIsTouched) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"update", "book", "x", "--folder", "f", "--no-folder", "--description", "d", "--no-description"},
       "Arguments description and no-description are mutually exclusive"},
      {{"update", "book", "x", "--folder", "f", "--no-folder"},
       "Arguments folder and no-folder are mutually exclusive"},
      {{"update", "folder", "x", "--folder", "f", "--no-folder"},
       "Arguments folder and no-folder are mutually exclusive"},
      {{"list", "all", "--folder", "f", "--no-folder"}, "Arguments folder and no-folder are mutually exclusive"},
      {{"list", "books", "--folder", "f", "--no-folder"}, "Arguments folder and no-folder are mutually exclusive"},
      {{"list", "folders", "--no-folder", "--folder", "f"}, "Arguments folder and no-folder are mutually exclusive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome pretty = run(c.args);
    EXPECT_EQ(pretty.status, 1);
    // Width is 0, so the message is not wrapped and must appear whole between the box borders on
    // one row.
    EXPECT_NE(pretty.out.find(std::string("│ ") + c.message + " │"), std::string::npos) << pretty.out;
    const Outcome as_json = json(c.args);
    EXPECT_EQ(as_json.status, 1);
    // Unlike the book envelopes, an error envelope has no trailing line break.
    EXPECT_EQ(as_json.out, std::string(R"({"kind":"error","payload":"{\"error\":\")") + c.message + R"(\"}"})");
    EXPECT_FALSE(testing::Exists(db_));
  }
}

// These errors come from the core, after the database is opened. The pretty form is exactly one
// box holding the friendly sentence.
TEST_F(CommandsTest, CoreErrorsPrintTheirFriendlyMessageAndNothingElse) {
  const std::string top = id(json({"add", "book", "https://example.com"}));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"get", "all", "no-such-id"}, "Bookmark or folder not found"},
      {{"query", ""}, "Query too short"},
      {{"update", "book", top}, "At least one update is required"},
      {{"list", "all", "--first", "0"}, "First too small"},
      {{"list", "tags", "--first", "-1"}, "First too small"},
      {{"add", "book", ""}, "URL too short"},
      {{"add", "book", "https://x.example", "--tag", "a b"}, "Tag has invalid chars"},
      {{"add", "book", "https://x.example", "--tag", "a,a"}, "Tags must be unique"},
      {{"add", "book", "https://x.example", "--folder", "no-such-folder"}, "Folder not found"},
      {{"remove", "tag", top, "--tag", "never"}, "Tag not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome pretty = run(c.args);
    EXPECT_EQ(pretty.status, 1);
    // The rule is two columns wider than the message, to cover its padding spaces. "Tag not found"
    // has 13 characters, giving 15 ─ between the corners.
    const std::string rule = replace(std::string(c.message.size() + 2, '-'), "-", "─");
    EXPECT_EQ(pretty.out, "╭" + rule + "╮\n│ " + c.message + " │\n╰" + rule + "╯\n");
    const Outcome as_json = json(c.args);
    EXPECT_EQ(as_json.status, 1);
    EXPECT_EQ(as_json.out, R"({"kind":"error","payload":"{\"error\":\")" + c.message + R"(\"}"})");
  }
  // An error without a sentence of its own shows its whole chain.
  const Outcome unknown = json({"update", "book", top, "--before", top, "--after", top});
  EXPECT_EQ(unknown.status, 1);
  // Only a substring is checked, because the rest of the chain's wording is not fixed here.
  EXPECT_NE(unknown.out.find("invalid ordering"), std::string::npos) << unknown.out;
}

// Tags come back sorted, whatever order they were given in: keep plus go,cpp is returned as cpp,
// go, keep.
TEST_F(CommandsTest, TagsAreAddedRemovedAndListed) {
  const std::string book_id = id(json({"add", "book", "https://example.com", "--tag", "keep"}));
  const auto tagged = books(json({"add", "tag", book_id, "--tag", "go,cpp"}));
  EXPECT_EQ(tagged[0]["tags"], (json::Value{"cpp", "go", "keep"}));
  EXPECT_TRUE(
      run({"add", "tag", book_id, "--tag", "rust"}).out.ends_with("│ Tagged in 1.5ms │\n╰─────────────────╯\n"));

  // Several --tag flags can name tags to remove in one run.
  const auto untagged = books(json({"remove", "tag", book_id, "--tag", "go", "--tag", "rust"}));
  EXPECT_EQ(untagged[0]["tags"], (json::Value{"cpp", "keep"}));

  EXPECT_EQ(json({"list", "tags"}).out, R"({"kind":"tags","payload":"{\"tags\":[\"cpp\",\"keep\"]}"})"
                                        "\n");
  EXPECT_EQ(json({"list", "tags", "--dir", "desc", "--first", "1"}).out,
            R"({"kind":"tags","payload":"{\"tags\":[\"keep\"]}"})"
            "\n");
  // A tag listing with no match gives null, not the empty array that books give.
  EXPECT_EQ(json({"list", "tags", "--query", "zzz"}).out, R"({"kind":"tags","payload":"{\"tags\":null}"})"
                                                          "\n");
  // --after takes a tag name as the cursor and lists only the tags after it.
  EXPECT_EQ(run({"list", "tags", "--after", "cpp"}).out,
            "╭─────────╮\n"
            "│ 🏷  keep │\n"
            "╰─────────╯\n"
            "╭─────────────────╮\n"
            "│ Listed in 1.5ms │\n"
            "╰─────────────────╯\n");

  // No --tag at all: an empty list goes to the core, whose answer is shown.
  const Outcome none = json({"add", "tag", book_id});
  // Only that some envelope was written is checked, whatever its kind.
  EXPECT_NE(none.out.find(R"("kind":)"), std::string::npos) << none.out;
}

TEST_F(CommandsTest, ListAllFiltersByTagAndQueryAndQueryDefaultsToFive) {
  // Six kestrel bookmarks alternate between the tags even (i = 0, 2, 4) and odd (1, 3, 5). One
  // more bookmark matches neither the tags nor the query.
  for (int i = 0; i < 6; ++i) {
    json({"add", "book", "https://kestrel.example/" + std::to_string(i), "--tag", i % 2 == 0 ? "even" : "odd"});
  }
  json({"add", "book", "https://other.example"});
  // query caps results at five when --first is not given, even though six bookmarks match.
  EXPECT_EQ(books(json({"query", "kestrel"})).size(), 5u);
  EXPECT_EQ(books(json({"query", "--first", "2", "kestrel"})).size(), 2u);
  EXPECT_EQ(books(json({"list", "all", "--tag", "even"})).size(), 3u);
  // A comma list matches books carrying any of the tags: each book has only one of even and odd,
  // yet all six come back, and other.example is left out by the tag filter.
  EXPECT_EQ(books(json({"list", "all", "--tag", "even,odd", "--query", "kes"})).size(), 6u);
  // list all has no default cap, so all seven come back.
  EXPECT_EQ(books(json({"list", "all"})).size(), 7u);
}

// Matching ignores case: KESTREL finds "Kestrel notes". Each hit prints its name, folder path,
// URL, tags and id on indented lines. When more matches remain, a footer gives the count and the
// --after cursor.
TEST_F(CommandsTest, SearchPrintsPathsMatchesInBoldAndPagesOn) {
  const std::string folder = id(json({"add", "folder", "Birds"}));
  const std::string kestrel = id(
      json({"add", "book", "https://k.example/", "--name", "Kestrel notes", "--folder", folder, "--tag", "birding"}));
  const std::string other = id(json({"add", "book", "https://o.example/", "--description", "a kestrel"}));
  const std::string page_one = run({"search", "KESTREL", "--first", "1"}).out;
  EXPECT_TRUE(page_one.starts_with("📖 Kestrel notes\n   Birds\n   https://k.example/\n   🏷  birding\n   " + kestrel +
                                   "\n1 of 2 matches; next page: --after "))
      << page_one;
  // No match prints "No matches" and still prints the success box.
  EXPECT_EQ(run({"search", "nothing"}).out,
            "No matches\n╭───────────────────╮\n│ Searched in 1.5ms │\n╰───────────────────╯\n");

  // colors_ is read per run, so only this run has ANSI escapes. Each matched term is set in bold
  // in the text's own case, in tags as well as in names.
  colors_ = term::ColorProfile::kANSI;
  const std::string pretty = run({"search", "kes", "birding"}).out;
  EXPECT_NE(pretty.find("\x1b[1mKes\x1b[0m"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\x1b[1mbirding\x1b[0m"), std::string::npos) << pretty;
  colors_ = term::ColorProfile::kNone;

  // JSON: the records and the cursor, which the next run takes.
  const Outcome first = json({"search", "--first", "1", "kestrel"});
  auto envelope = json::Parse(first.out).value();
  EXPECT_EQ(envelope["kind"], "search-results");
  auto page = json::Parse(envelope["payload"].get<std::string>()).value();
  EXPECT_EQ(page["results"][0]["book"]["id"], kestrel);
  EXPECT_EQ(page["results"][0]["path"], json::Value::array({"Birds"}));
  EXPECT_EQ(page["total"], 2);
  const Outcome second = json({"search", "kestrel", "--first", "1", "--after", page["next"].get<std::string>()});
  auto next = json::Parse(json::Parse(second.out).value()["payload"].get<std::string>()).value();
  EXPECT_EQ(next["results"][0]["book"]["id"], other);
  EXPECT_TRUE(next["next"].is_null());

  // A word the shell kept whole is a phrase.
  EXPECT_EQ(run({"search", "notes kestrel"}).out.find("Kestrel notes"), std::string::npos);
  EXPECT_NE(run({"search", "notes", "kestrel"}).out.find("Kestrel notes"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Whitespace alone counts as empty, and --after rejects any text that a search did not print as
  // a cursor.
  const std::vector<Case> failures = {
      {{"search", " "}, "Search text is empty"},
      {{"search", "kestrel", "--first", "0"}, "First too small"},
      {{"search", "kestrel", "--after", "???"}, "Invalid cursor: pass --after the cursor a search printed"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.message);
    const Outcome failed = run(c.args);
    EXPECT_EQ(failed.status, 1);
    // Only a substring is checked, because the message sits inside a box.
    EXPECT_NE(failed.out.find(c.message), std::string::npos) << failed.out;
  }
}

// Both the split form and the --name=value form are accepted, and placing the global flags after
// the command gives the same output.
TEST_F(CommandsTest, GlobalFlagsWorkBeforeAndAfterTheCommand) {
  id(json({"add", "book", "https://example.com"}));
  const Outcome before = bare({"--formatter", "json", "--db", db_, "list", "all"});
  const Outcome after = bare({"list", "all", "--db", db_, "--formatter=json"});
  EXPECT_EQ(before.status, 0);
  EXPECT_EQ(before.out, after.out);
  EXPECT_EQ(books(after).size(), 1u);
}

TEST_F(CommandsTest, ConfiguredDatabaseIsUsedWithoutTheFlag) {
  // Nothing configured yet: not available, and still a success.
  const Outcome unset = bare({"config", "db", "get"});
  EXPECT_EQ(unset.status, 0);
  EXPECT_EQ(unset.out,
            "╭───────╮\n"
            "│ ⚙ N/A │\n"
            "╰───────╯\n"
            "╭────────────────────╮\n"
            "│ Retreived in 1.5ms │\n"
            "╰────────────────────╯\n");
  // In JSON an unset value is an empty string, and this envelope has no line break.
  EXPECT_EQ(bare({"--formatter", "json", "config", "db", "get"}).out,
            R"({"kind":"config-value","payload":"{\"value\":\"\"}"})");

  const std::string elsewhere = dir_.File("elsewhere.db");
  // The setting persists between runs: the following get and the add below both see it.
  EXPECT_EQ(bare({"config", "db", "set", elsewhere}).out,
            "╭──────────────╮\n"
            "│ Set in 1.5ms │\n"
            "╰──────────────╯\n");
  EXPECT_EQ(bare({"--formatter", "json", "config", "db", "get"}).out,
            R"({"kind":"config-value","payload":"{\"value\":\")" + elsewhere + R"(\"}"})");

  // Without --db, add uses the configured path, so elsewhere.db is created and the fixture's db_
  // is not.
  EXPECT_EQ(bare({"add", "folder", "Configured"}).status, 0);
  EXPECT_TRUE(testing::Exists(elsewhere));
  EXPECT_FALSE(testing::Exists(db_));
}

TEST_F(CommandsTest, AnyBytesAreStoredAndPrintedSafely) {
  // The name mixes a tab, ANSI colour sequences, bytes that are not valid UTF-8, and Chinese text.
  const std::string name = "tab\there \x1b[31mred\x1b[0m \xff\xfe 中文";
  const Outcome added = json({"add", "book", "https://example.com/\xc3\x28", "--name", name});
  const auto book = books(added);
  ASSERT_EQ(book.size(), 1u);
  EXPECT_NE(added.out.find(R"(\\u001b[31mred\\u001b[0m \\ufffd\\ufffd 中文)"), std::string::npos) << added.out;

  const Outcome pretty = run({"get", "all", book[0]["id"].get<std::string>()});
  EXPECT_EQ(pretty.status, 0);
  // Pretty output must contain no escape byte. It shows each one as U+FFFD, as it does the invalid
  // bytes, and shows the tab as four spaces.
  EXPECT_EQ(pretty.out.find('\x1b'), std::string::npos) << pretty.out;
  EXPECT_NE(pretty.out.find("tab    here \uFFFD[31mred\uFFFD[0m \uFFFD\uFFFD 中文"), std::string::npos) << pretty.out;
}

// Each manifest is written under the home folder set in SetUp, at that browser's own path. In JSON
// a successful install prints nothing, while the pretty form prints the success box.
TEST_F(CommandsTest, ManifestsAreInstalledSilentlyInJSON) {
  const Outcome chrome = bare({"--formatter", "json", "manifest", "install", "chrome"});
  EXPECT_EQ(chrome.status, 0);
  EXPECT_EQ(chrome.out, "");
  EXPECT_TRUE(testing::Exists(dir_.File(".config/google-chrome/NativeMessagingHosts/sorvane.json")));

  const Outcome firefox = bare({"manifest", "install", "firefox"});
  EXPECT_EQ(firefox.status, 0);
  EXPECT_EQ(firefox.out,
            "╭────────────────────╮\n"
            "│ Installed in 1.5ms │\n"
            "╰────────────────────╯\n");
  EXPECT_TRUE(testing::Exists(dir_.File(".mozilla/native-messaging-hosts/sorvane.json")));
  EXPECT_EQ(bare({"manifest", "install", "chromium"}).status, 0);
  EXPECT_TRUE(testing::Exists(dir_.File(".config/chromium/NativeMessagingHosts/sorvane.json")));
}

}  // namespace
}  // namespace sorvane::cli
