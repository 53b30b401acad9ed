// "import" and "export" run in-process against a database in a fresh folder,
// with a clock that advances 1.5ms per reading.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli/parser.hpp"
#include "cli/progress.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {
namespace {

// Bookmark HTML with one folder holding one usable link, a javascript: link and a separator. The
// usable link carries three tags: Web Dev needs its space replaced, and the third keeps no valid
// character. That mix gives the skipped and tag-change rows the tests expect. The query string
// keeps its &amp; entity so the export can be checked to write it back unchanged.
constexpr std::string_view kFile = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000">Reading</H3>
    <DL><p>
        <DT><A HREF="https://a.example/?x=1&amp;y=2" ADD_DATE="1700000001" TAGS="news,Web Dev,日本">A &amp; B</A>
        <DT><A HREF="javascript:void(0)">Bookmarklet</A>
        <HR>
    </DL><p>
</DL><p>
)html";

using testing::Outcome;

// Gives each test its own folder, used both as working directory and as database location.
// Commands run in-process through Execute, with output and error text captured.
class ImportCommandsTest : public ::testing::Test {
 protected:
  // Files are named relative to the test's folder, so that reports that
  // show them have the same width everywhere.
  void SetUp() override {
    ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1);
    // SNAP_USER_COMMON points at the test folder so anything the program reads from that variable
    // stays inside it. Relative names passed to commands, such as bookmarks.html or out.json,
    // resolve inside the folder because of this move.
    std::filesystem::current_path(dir_.Path());
  }
  void TearDown() override {
    // cwd_ was read when the fixture was built, before SetUp moved. Going back here before dir_ is
    // destroyed keeps the next test from starting inside this test's folder.
    std::filesystem::current_path(cwd_);
    ::unsetenv("SNAP_USER_COMMON");
  }

  // Runs `sorvane --db DB ARGS`.
  Outcome run(std::vector<std::string> args) {
    // The program name and --db come first, so every command in these tests uses the fixture's
    // database file. Global flags that json() adds follow them.
    args.insert(args.begin(), {"sorvane", "--db", db_});
    sys::StringWriter out, err;
    Context ctx;
    ctx.Writer = &out;
    // clock_ is a member and is never reset, so readings keep rising across the commands of one
    // test. Any two consecutive readings differ by 1500µs, so one gap between readings shows as
    // 1.5ms; for example, readings at 1.5ms and 3ms.
    ctx.Now = [this] {
      clock_ += std::chrono::microseconds(1500);
      return clock_;
    };
    // No colour profile and a width callback returning 0, so the expected tables contain only box
    // characters and text.
    ctx.Screen = Screen{term::ColorProfile::kNone, [] { return 0; }};
    // Parse errors go to err; results and failures of a parsed command go to out, as the error
    // cases below show.
    const int status = Execute(args, ctx, err);
    return {status, out.Text(), err.Text()};
  }
  // Puts --formatter json ahead of the command, after the --db pair that run adds.
  Outcome json(std::vector<std::string> args) {
    args.insert(args.begin(), {"--formatter", "json"});
    return run(std::move(args));
  }
  // Creates missing parent folders first, so nested names like chromium/Default/Bookmarks can be
  // written. Returns the file's path inside the test folder.
  std::string write(const std::string& name, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    testing::WriteFile(dir_.File(name), std::string(content));
    return dir_.File(name);
  }

  // Members initialise in declaration order, so dir_ must come before db_, which is built from it.
  testing::TempDir dir_;
  // Read at construction, before SetUp changes the working directory.
  std::filesystem::path cwd_ = std::filesystem::current_path();
  std::string db_ = dir_.File("bookmarks.db");
  std::chrono::nanoseconds clock_{0};
};

TEST_F(ImportCommandsTest, TheReportIsATableOrOneEnvelope) {
  const std::string file = "bookmarks.html";
  write(file, kFile);
  // A dry run reports one folder, one bookmark and two tags. Of the three tags, only news and Web
  // Dev survive, the latter as Web-Dev. The javascript: link and the separator are counted as
  // skipped.
  const Outcome dry = run({"import", "--dry-run", file});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out,
            "╭─────────────────┬──────────────────────────────────────────╮\n"
            "│ File            │ bookmarks.html                           │\n"
            "│ Format          │ bookmark HTML                            │\n"
            "│ Rule            │ merge: nothing already there             │\n"
            "│ Dry run         │ nothing was written                      │\n"
            "│ Folders added   │ 1                                        │\n"
            "│ Bookmarks added │ 1                                        │\n"
            "│ Tags added      │ 2                                        │\n"
            "│ Duplicates      │ 0                                        │\n"
            "│ Skipped         │ 1 javascript: link                       │\n"
            "│                 │ 1 separator                              │\n"
            "│ Tags changed    │ \"Web Dev\" → \"Web-Dev\" (1)                │\n"
            "│                 │ \"日本\" left off: no valid characters (1) │\n"
            "│ Time            │ 1.5ms                                    │\n"
            "╰─────────────────┴──────────────────────────────────────────╯\n"
            "╭──────────────────╮\n"
            "│ Checked in 1.5ms │\n"
            "╰──────────────────╯\n");
  // An empty book list after the dry run shows nothing was written. The payload is itself a JSON
  // string, hence the escaped quotes.
  EXPECT_EQ(json({"list", "all"}).out, "{\"kind\":\"books\",\"payload\":\"{\\\"books\\\":[]}\"}\n");

  const Outcome imported = json({"import", file});
  EXPECT_EQ(imported.status, 0);
  // The same counts as the dry run, now with dryRun false. A tag that was left off has null as its
  // new name, and rule reads merge without the pretty table's explanation.
  EXPECT_EQ(
      imported.out,
      R"({"kind":"import","payload":"{\"file\":\")" + file +
          R"(\",\"format\":\"bookmark HTML\",\"rule\":\"merge\",\"dryRun\":false,\"folders\":1,\"bookmarks\":1,\"tags\":2,)"
          R"(\"duplicates\":0,\"skipped\":[{\"reason\":\"javascript: link\",\"count\":1},)"
          R"({\"reason\":\"separator\",\"count\":1}],\"changed\":[],\"tagChanges\":[{\"from\":\"Web Dev\",)"
          R"(\"to\":\"Web-Dev\",\"reason\":\"made valid\",\"count\":1},{\"from\":\"日本\",\"to\":null,)"
          R"(\"reason\":\"no valid characters\",\"count\":1}],\"elapsed\":\"1.5ms\"}"})"
          "\n");
  // Importing the same file again counts the bookmark that is already there as one duplicate.
  const Outcome again = run({"import", file});
  EXPECT_NE(again.out.find("│ Duplicates      │ 1 "), std::string::npos) << again.out;
  // A real import ends with an Imported box where the dry run's box said Checked.
  EXPECT_TRUE(again.out.ends_with("│ Imported in 1.5ms │\n╰───────────────────╯\n")) << again.out;
}

TEST_F(ImportCommandsTest, BrowsersAreFoundByProfile) {
  write("chromium/Default/Bookmarks",
        R"({"roots": {"bookmark_bar": {"type": "folder", "name": "Bookmarks bar", "children": [
            {"type": "url", "name": "Chromium", "url": "https://www.chromium.org/"}]}}})");
  // --profile names the profile folder; the Bookmarks file inside it is imported, and its format
  // is reported.
  const Outcome chromium = json({"import", "--from", "chromium", "--profile", dir_.File("chromium/Default")});
  EXPECT_EQ(chromium.status, 0) << chromium.out;
  EXPECT_NE(
      chromium.out.find(
          R"(\"format\":\"Chromium bookmarks\",\"rule\":\"merge\",\"dryRun\":false,\"folders\":1,\"bookmarks\":1)"),
      std::string::npos)
      << chromium.out;

  // Without --profile, the default profile below the home folder.
  ::setenv("SNAP_REAL_HOME", dir_.Path().c_str(), 1);
  // With SNAP_REAL_HOME pointing at the test folder, this is the path searched for the default
  // profile, so the file written here is the one imported.
  write(".config/google-chrome/Default/Bookmarks",
        R"({"roots": {"other": {"type": "folder", "children": [{"type": "url", "url": "https://chrome.example/"}]}}})");
  // SNAP_REAL_HOME is cleared right after the one command that needs it, so it does not carry into
  // later commands.
  const Outcome chrome = json({"import", "--from", "chrome"});
  ::unsetenv("SNAP_REAL_HOME");
  EXPECT_NE(chrome.out.find(R"(\"file\":\")" + dir_.File(".config/google-chrome/Default/Bookmarks")), std::string::npos)
      << chrome.out;
  // The root in that file has no name, yet a folder called Other bookmarks is listed, so the
  // import gives that root its name.
  EXPECT_NE(json({"list", "folders"}).out.find("Other bookmarks"), std::string::npos);
}

TEST_F(ImportCommandsTest, ASourceIsNeededAndAFailureNamesTheFile) {
  const std::string file = write("bookmarks.html", kFile);
  const std::string missing = dir_.File("missing.html");
  // Each message must appear inside a pretty box and also as the whole JSON error envelope, with
  // status 1 both times. A bare import and one with both a file and --from share one message.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import"}, "import needs a file or --from, not both"},
      {{"import", file, "--from", "firefox"}, "import needs a file or --from, not both"},
      {{"import", file, "--profile", dir_.Path()}, "--profile needs --from"},
      {{"import", missing}, "error importing " + missing + ": error reading file: No such file or directory"},
      {{"import", "--from", "firefox", "--profile", dir_.File("nowhere")},
       "no Firefox profile at " + dir_.File("nowhere")},
      {{"import", file, "--folder", "no-such-folder"}, "Folder not found"},
      {{"export", "--folder", "no-such-folder"}, "Folder not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome pretty = run(c.args);
    EXPECT_EQ(pretty.status, 1);
    // The message sits in a box row with one space on each side, so the whole message must match.
    EXPECT_NE(pretty.out.find("│ " + c.message + " │"), std::string::npos) << pretty.out;
    const Outcome as_json = json(c.args);
    EXPECT_EQ(as_json.status, 1);
    // Unlike successful results, the JSON error envelope has no trailing newline.
    EXPECT_EQ(as_json.out, R"({"kind":"error","payload":"{\"error\":\")" + c.message + R"(\"}"})");
  }
  // A relative path under folders that do not exist fails when opened. Only the start of the
  // message is checked, since the system's reason follows it.
  const Outcome unwritable = run({"export", "no/such/folder/out.html"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.out.find("│ error writing no/such/folder/out.html: open no/such/folder/out.html"),
            std::string::npos)
      << unwritable.out;

  // A --from value outside the allowed list is a parse error, so it reaches err in the parser's
  // one-line form instead of a box on out.
  const Outcome unknown = run({"import", "--from", "safari"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "sorvane: error: --from: must be one of \"chromium\", \"chrome\", \"firefox\" but got "
            "\"safari\"\n");
}

TEST_F(ImportCommandsTest, ExportGoesToStandardOutputOrToAFile) {
  run({"import", write("bookmarks.html", kFile)});
  const Outcome html = run({"export"});
  EXPECT_EQ(html.status, 0);
  // The export adds a header and title, and gives each item a LAST_MODIFIED equal to its ADD_DATE.
  // It drops the skipped javascript: link and separator and keeps the &amp; entity. Web-Dev comes
  // before news, not in input order.
  EXPECT_EQ(html.out,
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
            "<TITLE>Bookmarks</TITLE>\n"
            "<H1>Bookmarks</H1>\n"
            "<DL><p>\n"
            "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000000\">Reading</H3>\n"
            "    <DL><p>\n"
            "        <DT><A HREF=\"https://a.example/?x=1&amp;y=2\" ADD_DATE=\"1700000001\" "
            "LAST_MODIFIED=\"1700000001\" TAGS=\"Web-Dev,news\">A &amp; B</A>\n"
            "    </DL><p>\n"
            "</DL><p>\n");
  EXPECT_EQ(json({"export"}).out, html.out) << "the file is the output in either format";

  const std::string out = "out.json";
  // Naming a file sends the content there and leaves only a summary on out. --format json picks
  // the content.
  const Outcome to_file = run({"export", "--format", "json", out});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out,
            "╭─────────────────┬──────────────╮\n"
            "│ File            │ out.json     │\n"
            "│ Format          │ Sorvane JSON │\n"
            "│ Folders         │ 1            │\n"
            "│ Bookmarks       │ 1            │\n"
            "╰─────────────────┴──────────────╯\n"
            "╭───────────────────╮\n"
            "│ Exported in 1.5ms │\n"
            "╰───────────────────╯\n");
  // The file holds exactly what the same export writes to standard output.
  EXPECT_EQ(testing::ReadFile(out), run({"export", "--format", "json"}).out);
  // Without --format the export is bookmark HTML even into out.json, overwriting the JSON written
  // above: the format follows the flag, not the file name.
  EXPECT_EQ(json({"export", out}).out, R"({"kind":"export","payload":"{\"file\":\")" + out +
                                           R"(\",\"format\":\"bookmark HTML\",\"folders\":1,\"bookmarks\":1}"})"
                                           "\n");
}

TEST_F(ImportCommandsTest, ExportGoesWhereTheUserPoints) {
  run({"import", write("bookmarks.html", kFile)});
  const std::string expected = run({"export"}).out;
  // A lone dash means standard output, just like naming no file.
  EXPECT_EQ(run({"export", "-"}).out, expected);

  // A symbolic link stays a link; what it leads to gets the new content.
  const std::string target = dir_.File("target.html");
  testing::WriteFile(target, "old");
  const std::string link = dir_.File("link.html");
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(run({"export", link}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadFile(target), expected);

  // A named pipe is written in place, for the reader at its other end.
  const std::string fifo = dir_.File("fifo");
  // Mode 0600 lets only this user read and write the pipe.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string piped;
  // The reader starts before the export because opening a FIFO for writing waits until a reader
  // opens it; run would block otherwise.
  std::thread reader([&] { piped = testing::ReadFile(fifo); });
  EXPECT_EQ(run({"export", fifo}).status, 0);
  // Joined before the comparison so piped holds everything the reader got.
  reader.join();
  EXPECT_EQ(piped, expected);
  // The pipe stays a pipe; no regular file took its place.
  EXPECT_FALSE(std::filesystem::is_regular_file(fifo));

  const Outcome folder = run({"export", dir_.Path()});
  EXPECT_NE(folder.status, 0);
  // Which stream the folder error goes to is left open, so out and err are searched together.
  const std::string said = folder.out + folder.err;
  EXPECT_NE(said.find(": it is a folder"), std::string::npos) << said;
}

// At 80 columns the bar has 40 cells, 20 of them filled for 100 of 200, and the line stays shorter
// than the width. At 40 columns the bar shrinks to 14 cells: 11 + 14 + 1 + 5 + 9 gives exactly 40.
// At 30 columns the bar is dropped. 1 of 3 shows 33%, and a total of 0 shows 100%.
TEST(ProgressTest, TheLineFitsItsWidth) {
  const struct {
    std::int64_t done, total;
    int width;
    std::string want;
  } cases[] = {
      {0, 200, 80, "Importing [░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░]   0%  0/200"},
      {100, 200, 80, "Importing [████████████████████░░░░░░░░░░░░░░░░░░░░]  50%  100/200"},
      {200, 200, 40, "Importing [██████████████] 100%  200/200"},
      {1, 3, 30, "Importing  33%  1/3"},
      {5, 0, 0, "Importing 100%  5/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ProgressLine(c.done, c.total, c.width), c.want);
  }
}

// Nothing is drawn until a task has run long enough, and drawings are then spaced by a minimum
// gap. The times below fall on either side of those limits.
TEST(ProgressTest, AShortTaskShowsNothingAndALongOneIsErasedAtTheEnd) {
  using std::chrono::milliseconds;
  sys::StringWriter out;
  std::chrono::nanoseconds now{0};
  {
    // Destroyed at the closing brace after a single update at 400ms; neither that update nor the
    // destructor writes anything.
    ProgressBar quick(out, [&] { return now; }, [] { return 80; });
    now = milliseconds(400);
    quick.Update(1, 2);
  }
  EXPECT_EQ(out.Text(), "");

  // Width 31 leaves no bar, as in the 30-column case, so drawn lines are text only.
  ProgressBar bar(out, [&] { return now; }, [] { return 31; });
  // This bar was made at 400ms, so at 1000ms it is 600ms old and the first update is drawn.
  now += milliseconds(600);
  bar.Update(1, 4);
  now += milliseconds(50);
  bar.Update(2, 4);  // too soon after the last drawing
  now += milliseconds(100);
  // 150ms after the last drawing, so this one is drawn. Each drawing starts with a carriage return
  // and overwrites the one before; the skipped 2/4 never appears.
  bar.Update(3, 4);
  // Finish erases the drawn line; the second call writes nothing more.
  bar.Finish();
  bar.Finish();
  EXPECT_EQ(out.Text(),
            "\rImporting  25%  1/4\x1b[K"
            "\rImporting  75%  3/4\x1b[K"
            "\r\x1b[K");
}

}  // namespace
}  // namespace sorvane::cli
