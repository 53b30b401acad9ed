/*
 * Tests the command line parser through its helpers and through Execute, on arguments that never
 * get as far as a database. SplitList, AppName and WriteParseError are checked on their own
 * against tables of inputs. The execute helper passes a Context whose writer captures standard
 * output, and a separate writer for standard error. Parse errors are expected on error with status
 * 1 and nothing on output; help and version go to output with status 0. The program name in each
 * message comes from argument 0.
 */
#include "cli/parser.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {
namespace {

// An escaped comma joins its pieces. A backslash before anything else, or at the end, is kept, and
// a doubled backslash stays doubled and leaves the comma after it a separator. Only a trailing
// empty piece is dropped, so a lone comma gives one empty string and empty input gives none.
// Non-ASCII bytes pass through unchanged.
TEST(SplitListTest, CommasSplitUnlessEscapedAndAnEmptyLastPieceIsDropped) {
  const struct {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},
      {",", {""}},
      {"", {}},
      {R"(a\,b)", {"a,b"}},
      {R"(a\,)", {"a,"}},
      {R"(a\b)", {R"(a\b)"}},
      {R"(a\)", {R"(a\)"}},
      {R"(a\\,b)", {R"(a\\)", "b"}},
      {"中文,\xff", {"中文", "\xff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SplitList(c.in), c.want);
  }
}

// Trailing slashes are ignored, the root stays a slash, an empty path gives a dot, and an
// extension is kept.
TEST(AppNameTest, LastElementOfTheProgramPath) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"sorvane", "sorvane"},
      {"/usr/local/bin/sorvane", "sorvane"},
      {"./build/sorvane.exe", "sorvane.exe"},
      {"/opt/sorvane/", "sorvane"},
      {"/", "/"},
      {"", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AppName(c.in), c.want);
  }
}

// The continuation is indented by the width of the prefix: sorvane plus ": error: " is 7 + 9 = 16
// characters, so 16 spaces.
TEST(WriteParseErrorTest, ContinuationLinesStandUnderTheMessage) {
  sys::StringWriter err;
  WriteParseError(err, "sorvane", "first line\nsecond line");
  EXPECT_EQ(err.Text(),
            "sorvane: error: first line\n"
            "                second line\n");
}

using testing::Outcome;

// Runs the parser on a command line that never reaches the database.
Outcome execute(std::vector<std::string> args) {
  sys::StringWriter out, err;
  Context ctx;
  ctx.Writer = &out;
  // A fixed clock is enough for these commands. Unlike the import tests' helper, this one sets no
  // Screen.
  ctx.Now = [] { return std::chrono::nanoseconds(0); };
  const int status = Execute(args, ctx, err);
  return {status, out.Text(), err.Text()};
}

// Covers a missing command at each level, unknown commands and flags, missing and extra arguments,
// bad values for choice and number flags, and flags left without a value.
TEST(ExecuteTest, ParseErrorsAreOneLineOnStandardErrorWithStatusOne) {
  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"sorvane"},
       R"(sorvane: error: missing command: expected one of "add", "remove", "update", "list", "get", "query", )"
       R"("search", "config", "manifest", "import", "export", "undo", "check", "tui", "version")"},
      {{"sorvane", "config", "db"},
       R"(sorvane: error: missing command after "config db": expected one of "get", "set")"},
      {{"sorvane", "manifest", "install"},
       R"(sorvane: error: missing command after "manifest install": expected one of "firefox", "chrome", "chromium")"},
      {{"sorvane", "bogus"},
       R"(sorvane: error: unknown command "bogus": expected one of "add", "remove", "update", "list", "get", )"
       R"("query", "search", "config", "manifest", "import", "export", "undo", "check", "tui", "version")"},
      {{"sorvane", "list", "everything"},
       R"(sorvane: error: unknown command "everything" after "list": expected one of "all", "books", "folders", )"
       R"("tags", "parent-names")"},
      {{"sorvane", "list", "parent-names"}, "sorvane: error: missing argument <id>"},
      {{"sorvane", "add", "book", "--name", "x"}, "sorvane: error: missing argument <url>"},
      {{"sorvane", "config", "db", "set"}, "sorvane: error: missing argument <db>"},
      {{"sorvane", "--formatter", "xml", "version"},
       R"(sorvane: error: --formatter: must be one of "json", "pretty" but got "xml")"},
      {{"sorvane", "list", "all", "--order", "size"},
       R"(sorvane: error: --order: must be one of "modified", "name", "manual" but got "size")"},
      {{"sorvane", "list", "tags", "--dir=up"}, R"(sorvane: error: --dir: must be one of "asc", "desc" but got "up")"},
      {{"sorvane", "list", "all", "--first", "ten"}, R"(sorvane: error: --first: expected a whole number, got "ten")"},
      {{"sorvane", "query", "--first", "99999999999999999999", "abc"},
       R"(sorvane: error: --first: expected a whole number, got "99999999999999999999")"},
      {{"sorvane", "list", "books", "--first=1.5"}, R"(sorvane: error: --first: expected a whole number, got "1.5")"},
      {{"sorvane", "list", "all", "--bogus"}, R"(sorvane: error: unknown flag "--bogus")"},
      {{"sorvane", "add", "book", "a", "b"}, R"(sorvane: error: unexpected argument "b")"},
      {{"sorvane", "list", "all", "books"}, R"(sorvane: error: unexpected argument "books")"},
      {{"sorvane", "version", "add"}, R"(sorvane: error: unexpected argument "add")"},
      {{"sorvane", "add", "book", "--tag"}, "sorvane: error: flag --tag needs a value"},
      {{"sorvane", "version", "--db"}, "sorvane: error: flag --db needs a value"},
      {{"/usr/bin/sorv", "tui", "--x"}, R"(sorv: error: unknown flag "--x")"},
      {{"sorvane", "\x1b[2J\xff\nx"},
       R"(sorvane: error: unknown command "\x1b[2J\xff\nx": expected one of "add", )"
       R"("remove", "update", "list", "get", "query", "search", "config", "manifest", "import", "export", )"
       R"("undo", "check", "tui", "version")"},
  };
  // A number too large for a whole-number flag gets the same message as text that is no number.
  // The bytes of an unknown command appear in quoted, escaped form, as the last case expects.
  // /usr/bin/sorv shows the prefix follows argument 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const Outcome got = execute(c.args);
    EXPECT_EQ(got.status, 1);
    // Each error is exactly one line with its newline.
    EXPECT_EQ(got.err, c.want + "\n");
    // A parse error never writes to output.
    EXPECT_EQ(got.out, "");
  }
}

TEST(ExecuteTest, HelpOfTheCommandReachedOnStandardOutput) {
  // --help after a positional argument still gives the help of the command reached, add book, with
  // status 0 and nothing on error.
  const Outcome leaf = execute({"/bin/sorvane", "add", "book", "https://example.com", "--help"});
  EXPECT_EQ(leaf.status, 0);
  EXPECT_EQ(leaf.err, "");
  // Each section's descriptions line up in a column set by its longest flag.
  EXPECT_EQ(leaf.out,
            "Usage: sorvane add book [flags] <url>\n"
            "\n"
            "Add a bookmark.\n"
            "\n"
            "Arguments:\n"
            "  <url>  URL of the bookmark.\n"
            "\n"
            "Flags:\n"
            "  -h, --help          Show context-sensitive help.\n"
            "  --folder=TEXT       Folder to add this bookmark to.\n"
            "  --name=TEXT         Name for the bookmark.\n"
            "  --description=TEXT  Description of the bookmark.\n"
            "  --tag=TEXT,...      Tag to apply to the bookmark.\n"
            "  --fetch             Read the name and description from the page.\n"
            "\n"
            "Global flags:\n"
            "  --db=TEXT                Location of the bookmarks database.\n"
            "  --formatter=json|pretty  How to format output: pretty/json. (default: pretty)\n");

  const Outcome group = execute({"sorvane", "config", "-h"});
  EXPECT_EQ(group.status, 0);
  // A group's help lists its subcommands and ends by telling how to get help for one.
  EXPECT_EQ(group.out,
            "Usage: sorvane config <command> [flags]\n"
            "\n"
            "Manage the configuration.\n"
            "\n"
            "Flags:\n"
            "  -h, --help  Show context-sensitive help.\n"
            "\n"
            "Global flags:\n"
            "  --db=TEXT                Location of the bookmarks database.\n"
            "  --formatter=json|pretty  How to format output: pretty/json. (default: pretty)\n"
            "\n"
            "Commands:\n"
            "  db  Manage the bookmarks database location configuration.\n"
            "\n"
            "Run \"sorvane config <command> --help\" for more information on a command.\n");

  const Outcome root = execute({"sorvane", "--help"});
  EXPECT_EQ(root.status, 0);
  // At the root, the global flags sit in the main Flags section, together with --version.
  EXPECT_EQ(root.out,
            "Usage: sorvane <command> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help               Show context-sensitive help.\n"
            "  --db=TEXT                Location of the bookmarks database.\n"
            "  --formatter=json|pretty  How to format output: pretty/json. (default: pretty)\n"
            "  --version                Print the current version.\n"
            "\n"
            "Commands:\n"
            "  add       Add a folder, bookmark, or tag.\n"
            "  remove    Remove a folder, bookmark, or tag.\n"
            "  update    Update a folder or bookmark.\n"
            "  list      List folders, bookmarks, or tags.\n"
            "  get       Get a folder or bookmark.\n"
            "  query     Query folders and bookmarks.\n"
            "  search    Search folders and bookmarks, best matches first.\n"
            "  config    Manage the configuration.\n"
            "  manifest  Manage the app manifest.\n"
            "  import    Import bookmarks from a file or a browser.\n"
            "  export    Export bookmarks as HTML or JSON.\n"
            "  undo      Undo the last change, or list the recent changes.\n"
            "  check     Check the links of bookmarks.\n"
            "  tui       Start the TUI.\n"
            "  version   Print the current version.\n"
            "\n"
            "Run \"sorvane <command> --help\" for more information on a command.\n");
}

// Defaults appear in parentheses and allowed values in the flag's placeholder. The column width
// and the --after description differ between list all and list books, so both belong to each
// command.
TEST(ExecuteTest, HelpListsDefaultsAndAllowedValues) {
  const Outcome query = execute({"sorvane", "query", "-h"});
  EXPECT_NE(query.out.find("  --first=INT  The max number of bookmarks/folders to return. (default: 5)\n"),
            std::string::npos)
      << query.out;
  const Outcome list = execute({"sorvane", "list", "all", "-h"});
  EXPECT_NE(list.out.find("  --order=modified|name|manual  Field results are ordered on: modified/name/manual. "
                          "(default: manual)\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  --no-folder                   List top level bookmarks/folders.\n"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  --after=TEXT                  ID of bookmark/folder to return results after.\n"),
            std::string::npos)
      << list.out;
  const Outcome books = execute({"sorvane", "list", "books", "-h"});
  EXPECT_NE(books.out.find("  --after=TEXT                  ID of bookmark to return results after.\n"),
            std::string::npos)
      << books.out;
}

// version accepts --formatter after the command. The pretty formatter prints the version in a box;
// with json, neither stream gets anything.
TEST(ExecuteTest, VersionInBothFormatsAndTheGlobalFlagAfterTheCommand) {
  const Outcome pretty = execute({"sorvane", "version"});
  EXPECT_EQ(pretty.status, 0);
  EXPECT_EQ(pretty.out,
            "╭────────╮\n"
            "│ 0.0.47 │\n"
            "╰────────╯\n");
  const Outcome json = execute({"sorvane", "version", "--formatter", "json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "");
}

}  // namespace
}  // namespace sorvane::cli
