/*
 * Tests importing and exporting bookmarks from start to finish. Bookmark HTML, Chromium JSON, this
 * program's own JSON, Firefox places databases and compressed backups are read, cleaned by the
 * rules in import_rules and written in one transaction. describe turns an ImportReport into text
 * so that whole reports can be compared, and tree() exports the database as JSON and prints it as
 * an outline so that its content can be compared. The failure tests snapshot the rows, or the raw
 * file bytes, before a refused import and compare them afterwards. The last group calls the detail
 * cleaning functions directly, so one table of cases pins each rule.
 */
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/import_rules.hpp"
#include "core/transfer.hpp"
#include "fixture.hpp"
#include "support/sqlite_file.hpp"
#include "transfer/formats.hpp"
#include "transfer/outline.hpp"

namespace sorvane {
namespace {

// A bookmark file with every rule at work: a folder description, tags that
// need cleaning (and one given twice), a link without a name, the same URL
// twice in one folder, a bookmarklet, a separator, an empty folder, a folder
// name given twice at one level, a place: query and a folder without a name.
constexpr std::string_view kFile = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000">Reading</H3>
    <DD>About reading
    <DL><p>
        <DT><A HREF="https://a.example/" ADD_DATE="1700000001" TAGS="news,Web Dev,café,c++,日本,news">A &amp; B</A>
        <DD>First
        <DT><A HREF="https://b.example/">
        <DT><A HREF="https://a.example/">A again</A>
        <DT><A HREF="javascript:void(0)">Bookmarklet</A>
        <HR>
        <DT><H3>Empty</H3>
        <DL><p>
        </DL><p>
    </DL><p>
    <DT><H3>Reading</H3>
    <DL><p>
        <DT><A HREF="https://c.example/" TAGS="news">C</A>
    </DL><p>
    <DT><A HREF="place:sort=8&amp;maxResults=10">Most visited</A>
    <DT><H3></H3>
    <DL><p>
        <DT><A HREF="https://d.example/">D</A>
    </DL><p>
</DL><p>
)html";

// The outline expected from kFile. The two "Reading" folders at the top level are merged into one,
// and the second a.example link in that folder is dropped. The separator, the bookmarklet and the
// place: query are gone, and so is the folder description. The nameless link is named by its URL
// and the nameless folder becomes "Untitled". Tags are cleaned and sorted bytewise, so "Web-Dev"
// comes before "c".
constexpr std::string_view kImported =
    "[Reading]\n"
    "  A & B <https://a.example/> #Web-Dev #c #cafe #news | First\n"
    "  https://b.example/ <https://b.example/>\n"
    "  [Empty]\n"
    "  C <https://c.example/> #news\n"
    "[Untitled]\n"
    "  D <https://d.example/>\n";

// The report as text, to compare whole reports and read the difference.
std::string describe(const ImportReport& report) {
  // The header line comes first. Then come one line per skipped reason, one per changed reason and
  // one per tag change, in the report's own order, so that order is part of every expected string.
  std::string out =
      fmt::format("{} as {}{}: {} folders, {} bookmarks, {} tags, {} duplicates\n", report.File, report.Format,
                  report.DryRun ? " (dry run)" : "", report.Folders, report.Bookmarks, report.Tags, report.Duplicates);
  for (const auto& skipped : report.Skipped) out += fmt::format("skipped {}: {}\n", skipped.Reason, skipped.Count);
  for (const auto& changed : report.Changed) out += fmt::format("changed {}: {}\n", changed.Reason, changed.Count);
  for (const auto& tag : report.TagChanges) {
    // An empty To means the tag was dropped, which prints as "left off" instead of a new name.
    out += fmt::format("tag \"{}\" -> {} ({}): {}\n", tag.From, tag.To ? "\"" + *tag.To + "\"" : "left off", tag.Reason,
                       tag.Count);
  }
  return out;
}

class ImportTest : public CoreTest {
 protected:
  // The file goes into this test's temporary folder, and the full path is returned because every
  // expected message starts with it.
  std::string write(const std::string& name, std::string_view content) {
    testing::WriteFile(dir_.File(name), std::string(content));
    return dir_.File(name);
  }

  // The database's tree as the JSON export gives it, in outline.
  std::string tree(const ExportOptions& options = {}, bool ids = false) {
    // The options are copied, so any database or folder the caller chose is kept; only the format
    // is forced to JSON.
    auto exported = ExportBookmarks(ExportOptions(options).WithFormat(ExportFormat::kJSON));
    // A failure comes back as text, so EXPECT_EQ prints it next to the expected tree.
    if (!exported) return "export failed: " + exported.error().Message();
    auto document = transfer::ParseJSON(exported->Text);
    if (!document) return "export unreadable: " + document.error().Message();
    return testing::Outline(document->roots, ids, false);
  }
};

TEST_F(ImportTest, TheWholeFileComesInAndEveryChangeIsReported) {
  const std::string file = write("bookmarks.html", kFile);
  // The counts are 3 folders (Reading, Empty, Untitled), 4 bookmarks (A & B, b, C, D), 4 tags and
  // 1 duplicate (the second a.example link in the same folder).
  const ImportReport report = Must(ImportBookmarks(file));
  EXPECT_EQ(describe(report), file +
                                  " as bookmark HTML: 3 folders, 4 bookmarks, 4 tags, 1 duplicates\n"
                                  "skipped javascript: link: 1\n"
                                  "skipped separator: 1\n"
                                  "skipped place: query: 1\n"
                                  "changed folder description left off: 1\n"
                                  "changed link without a name, named by its URL: 1\n"
                                  "changed folder without a name, named \"Untitled\": 1\n"
                                  "tag \"Web Dev\" -> \"Web-Dev\" (made valid): 1\n"
                                  "tag \"café\" -> \"cafe\" (made valid): 1\n"
                                  "tag \"c++\" -> \"c\" (made valid): 1\n"
                                  "tag \"日本\" -> left off (no valid characters): 1\n");
  EXPECT_EQ(tree(), kImported);
  EXPECT_EQ(Must(ListTags()), (std::vector<std::string>{"Web-Dev", "c", "cafe", "news"}));

  // The file's time stamps are kept; the file's order is the manual order.
  const auto top = Must(ListBooks(DefaultListBooksOptions().WithoutParentID()));
  ASSERT_EQ(top.size(), 2u);
  // The link's ADD_DATE, given in seconds, is stored in the modified column in the database's text
  // form for time.
  EXPECT_EQ(testing::QuerySQL(DBPath(), "SELECT modified FROM bookmarks WHERE url = 'https://a.example/'"),
            (std::vector<std::string>{"2023-11-14 22:13:21"}));
  // top[0] is the merged Reading folder, and its entries must come back in the order the file gave
  // them.
  const auto reading = Must(ListBooks(DefaultListBooksOptions().WithParentID(top[0].ID)));
  for (size_t i = 1; i < reading.size(); ++i) EXPECT_LT(reading[i - 1].Order, reading[i].Order);
}

TEST_F(ImportTest, ImportingTheSameFileAgainAddsNothing) {
  const std::string file = write("bookmarks.html", kFile);
  Must(ImportBookmarks(file));
  const std::string after_first = Rows();
  // The second run finds all five links that reached a folder (A & B, b, "A again", C, D) already
  // there, so it adds nothing and counts 5 duplicates. No name or tag changes are reported this
  // time.
  const ImportReport again = Must(ImportBookmarks(file));
  EXPECT_EQ(describe(again), file +
                                 " as bookmark HTML: 0 folders, 0 bookmarks, 0 tags, 5 duplicates\n"
                                 "skipped javascript: link: 1\n"
                                 "skipped separator: 1\n"
                                 "skipped place: query: 1\n"
                                 "changed folder description left off: 1\n"
                                 "changed folder without a name, named \"Untitled\": 1\n");
  EXPECT_EQ(Rows(), after_first);
}

TEST_F(ImportTest, AFailedImportLeavesTheDatabaseAsItWas) {
  const Book folder = Must(AddFolder("Existing"));
  Must(AddBook("https://existing.example/", DefaultAddBookOptions().WithParentID(folder.ID).WithTags({"keep"})));
  const std::string before = Rows();

  const std::string json = R"({"roots": {"bookmark_bar": {"type": "folder", "name": "Bar", "children": [
      {"type": "url", "name": "One", "url": "https://1.example/"}, {"type": "url", "name": "Two", "url": "https://2.example/"},
      {"type": "url", "name": "Three", "url": "https://3.example/"}]}}})";
  // Half of the JSON stops inside the first URL string. The parser's own message, with its line
  // and column, is passed on behind the file path.
  const std::string cut = write("Bookmarks", json.substr(0, json.size() / 2));
  EXPECT_EQ(MustFail(ImportBookmarks(cut)).Message(),
            "error importing " + cut +
                ": parse error at line 2, column 63: syntax error while parsing value - invalid string: missing "
                "closing quote; last read: '\"https://1.example'");
  EXPECT_EQ(Rows(), before);

  const std::string missing = dir_.File("nowhere.html");
  EXPECT_EQ(MustFail(ImportBookmarks(missing)).Message(),
            "error importing " + missing + ": error reading file: No such file or directory");

  const std::string whole = write("Whole", json);
  // A parent that does not exist is refused before anything is written. The error still matches
  // ErrFolderNotFound through all the wrapping.
  auto no_folder = ImportBookmarks(whole, DefaultImportOptions().WithParentID("no-such-folder"));
  EXPECT_TRUE(MustFail(no_folder).Is(ErrFolderNotFound));
  EXPECT_EQ(MustFail(no_folder).Message(),
            "error importing " + whole +
                ": error while running a bulk transaction: parent ID validation failed while importing bookmarks: "
                "folder not found");
  EXPECT_EQ(Rows(), before);

  // The third bookmark fails in the database, after the folder and two
  // bookmarks went in.
  testing::ExecSQL(DBPath(),
                   "CREATE TRIGGER fail_third BEFORE INSERT ON bookmarks WHEN NEW.url = 'https://3.example/' "
                   "BEGIN SELECT RAISE(ABORT, 'third refused'); END");
  const std::string with_trigger = Rows();
  EXPECT_EQ(MustFail(ImportBookmarks(whole)).Message(),
            "error importing " + whole +
                ": error while running a bulk transaction: error writing bookmarks while importing bookmarks: third "
                "refused");
  // The rows match the snapshot taken after the trigger was made, so the folder and the two
  // earlier bookmarks were rolled back.
  EXPECT_EQ(Rows(), with_trigger);
}

// The bytes of the database file and its log, to show that a refused
// import touched nothing.
std::string fileBytes(const std::string& db) { return testing::ReadFile(db) + "|" + testing::ReadFile(db + "-wal"); }

// A places database with `statements` run after the tables Firefox reads
// are made (bookmarks, places) or left for the statements to make.
std::string placesFile(const std::string& path, const std::string& statements) {
  // SQLite treats an empty file as a new database, so the statements alone decide which tables or
  // views exist.
  testing::WriteFile(path, "");
  testing::ExecSQL(path, statements);
  return path;
}

// A compressed Firefox backup whose header claims `declared` bytes.
std::string mozLz4(std::uint32_t declared, size_t block_bytes) {
  // The header is the 8-byte magic, then the declared size as 4 bytes, lowest byte first. For 70
  // << 20 = 73400320, the bytes are 00 00 60 04.
  std::string bytes("mozLz40\0", 8);
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((declared >> shift) & 0xFF);
  // block_bytes filler bytes stand in for the compressed block that follows the header.
  return bytes + std::string(block_bytes, '\x11');
}

TEST_F(ImportTest, HostileFilesAreRefusedQuicklyAndLeaveTheDatabaseAsItWas) {
  Must(AddBook("https://existing.example/", DefaultAddBookOptions().WithTags({"keep"})));
  // The main file and its WAL log are both compared, so a write left only in the log would still
  // show up.
  const std::string before = fileBytes(DBPath());

  std::string divs;
  // 50,000 unclosed divs nest far past the 3000-level element limit.
  for (int i = 0; i < 50000; ++i) divs += "<div>";
  std::string open_headings = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  // None of the H3 elements is closed, so every heading nests inside the one before it, and 20,000
  // levels exceeds 3000.
  for (int i = 0; i < 20000; ++i) open_headings += "<DT><H3>F" + std::to_string(i) + "\n<DL><p>\n</DL><p>\n";
  open_headings += "</DL><p>\n";
  std::string deep_lists = "<DL>";
  // 1001 folders nest one level past the 1000-folder limit. The closing loop runs 1002 times
  // because the outer list must be closed as well.
  for (int i = 0; i < 1001; ++i) deep_lists += "<DT><H3>x</H3><DL>";
  for (int i = 0; i < 1002; ++i) deep_lists += "</DL>";
  // The same 1001 folder levels, written in this program's own JSON format.
  std::string deep_json = R"({"format": "sorvane-bookmarks", "children": )";
  for (int i = 0; i < 1001; ++i) deep_json += R"([{"type": "folder", "name": "x", "children": )";
  deep_json += "[]";
  for (int i = 0; i < 1001; ++i) deep_json += "}]";
  deep_json += "}";

  struct Case {
    const char* name;
    std::string path;  // the file to import
    std::string error;
  };
  // Every case must fail with its exact message and leave the database bytes unchanged. The LZ4
  // cases are refused from the header and the declared size, and the places cases are refused from
  // the schema or from SQLite's own limits.
  std::vector<Case> cases = {
      {"50,000 nested elements", write("divs.html", divs), "elements nested deeper than 3000 levels"},
      {"20,000 headings never closed", write("headings.html", open_headings),
       "elements nested deeper than 3000 levels"},
      {"lists nested 1,001 deep", write("lists.html", deep_lists), "folders nested deeper than 1000 levels"},
      {"JSON nested 1,001 deep", write("deep.json", deep_json), "folders nested deeper than 1000 levels"},
      {"a file cut in half", write("cut.html", std::string(kFile.substr(0, kFile.size() / 2))),
       "the file ends inside a list of bookmarks (a </DL> is missing): it may have been cut short"},
      {"backup claiming 4 GB", write("big.jsonlz4", mozLz4(0xFFFFFFFF, 64)), "damaged LZ4 data"},
      {"backup claiming 70 MB", write("wide.jsonlz4", mozLz4(70 << 20, 300 << 10)),
       "the backup unpacks to more than 64 MiB, more than any bookmark file"},
      {"a folder", dir_.Path(), "error reading file: it is a folder, not a file"},
      {"places with an endless view",
       placesFile(dir_.File("view.sqlite"),
                  "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT, title TEXT);"
                  "CREATE VIEW moz_bookmarks AS WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n) "
                  "SELECT id, 1 AS type, NULL AS fk, 0 AS parent, 0 AS position, '' AS title, 0 AS dateAdded, "
                  "0 AS lastModified, '' AS guid FROM n"),
       "error reading the places database: moz_bookmarks is a view, not a table"},
      {"places with a column of a billion bytes",
       placesFile(dir_.File("blob.sqlite"),
                  "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT AS (zeroblob(1000000000)), title TEXT);"
                  "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, parent INTEGER, "
                  "position INTEGER, title TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT);"
                  "INSERT INTO moz_places (id, title) VALUES (1, 'x');"
                  "INSERT INTO moz_bookmarks VALUES (1, 1, 1, 0, 0, 'x', 0, 0, 'x');"),
       "error reading the places database: string or blob too big"},
      {"places without bookmarks",
       placesFile(dir_.File("other.sqlite"), "CREATE TABLE moz_places (id INTEGER PRIMARY KEY);"),
       "error reading the places database: no such table: moz_bookmarks"},
  };
#ifndef _WIN32  // a device, a named pipe and a sparse file
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir_.File("huge.html");
  testing::WriteFile(huge, "<DL>");
  // truncate makes a 65 MiB file without writing its data, so it is just over the 64 MiB limit
  // that the reader checks.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{65} << 20), 0);  // sparse: nothing written
  // /dev/zero never ends when read, so it must be refused by its file type.
  cases.push_back({"a device", "/dev/zero", "error reading file: it is a character device, not a file"});
  cases.push_back({"a named pipe", fifo, "error reading file: it is a named pipe, not a file"});
  cases.push_back({"a file past the size limit", huge,
                   "error reading file: it is larger than 64 MiB, more than any bookmark file"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every error comes back prefixed by "error importing" and the path.
    EXPECT_EQ(MustFail(ImportBookmarks(c.path)).Message(), "error importing " + c.path + ": " + c.error);
    // A plain == keeps a failure from printing the database bytes.
    EXPECT_TRUE(fileBytes(DBPath()) == before);
  }
}

TEST_F(ImportTest, AnImportWaitsForAnotherWriterLikeEveryCommand) {
  Must(AddFolder("Before"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DBPath().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock on a second connection. The import has to wait for the
  // COMMIT 300 ms later instead of failing because the database is busy.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  const auto report = ImportBookmarks(write("bookmarks.html", kFile));
  // The writer thread is joined before the report is checked, so the other connection is closed on
  // every path.
  writer.join();
  sqlite3_close(other);
  ASSERT_TRUE(report) << report.error().Message();
  // After the wait, the import matches an unhindered one: 4 bookmarks.
  EXPECT_EQ(report->Bookmarks, 4);
}

TEST_F(ImportTest, ADryRunReportsTheSameAndWritesNothing) {
  const std::string file = write("bookmarks.html", kFile);
  Must(AddFolder("Before"));
  const std::string before = Rows();
  ImportReport dry = Must(ImportBookmarks(file, DefaultImportOptions().WithDryRun(true)));
  EXPECT_TRUE(dry.DryRun);
  EXPECT_EQ(Rows(), before);
  // Once the flag is cleared, the dry-run report must equal a real import's report field for
  // field.
  dry.DryRun = false;
  EXPECT_EQ(dry, Must(ImportBookmarks(file)));
}

TEST_F(ImportTest, AnImportIntoAFolderGoesAfterWhatIsThere) {
  const Book folder = Must(AddFolder("Inbox"));
  const Book first = Must(AddBook("https://first.example/", DefaultAddBookOptions().WithParentID(folder.ID)));
  std::string html = "<DL><p>\n";
  // 300 links named 0 to 299, in that order.
  for (int i = 0; i < 300; ++i) html += fmt::format("<DT><A HREF=\"https://{}.example/\">{}</A>\n", i, i);
  const std::string file = write("many.html", html + "</DL><p>\n");

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  auto options = DefaultImportOptions().WithParentID(folder.ID).WithProgress(
      [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
  EXPECT_EQ(Must(ImportBookmarks(file, options)).Bookmarks, 300);
  EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{300, 300}));

  const auto books = Must(ListBooks(DefaultListBooksOptions().WithParentID(folder.ID)));
  ASSERT_EQ(books.size(), 301u);
  // The bookmark that was already there stays first, and the imported ones follow it in file
  // order.
  EXPECT_EQ(books[0].ID, first.ID);
  for (size_t i = 1; i < books.size(); ++i) {
    EXPECT_EQ(books[i].Name, std::to_string(i - 1));
    EXPECT_LE(books[i].Order.size(), 6u) << "keys made at the end stay short";
  }
}

TEST_F(ImportTest, OversizedEntriesAreCutOrSkipped) {
  // 2047 bytes and then a three-byte character: the cut falls before it.
  const std::string long_name = std::string(2047, 'n') + "€";
  // 4095 bytes plus a 2-byte é makes 4097 bytes. The é cannot fit within 4096, so 4095 bytes
  // remain.
  const std::string long_description = std::string(4095, 'd') + "é";
  std::string tags;
  // Tags t0 to t29 make 30 tags. Only the first 24 are kept, and t24 to t29 are each reported.
  for (int i = 0; i < 30; ++i) tags += fmt::format("{}t{}", i == 0 ? "" : ",", i);
  const std::string html = fmt::format(
      "<DL><p>\n<DT><A HREF=\"https://long.example/\" TAGS=\"{}\">{}</A>\n<DD>{}\n"
      "<DT><A HREF=\"https://x.example/{}\">too long</A>\n<DT><A>no URL</A>\n</DL>\n",
      tags, long_name, long_description, std::string(2048, 'u'));
  const ImportReport report = Must(ImportBookmarks(write("long.html", html)));
  EXPECT_EQ(describe(report), dir_.File("long.html") +
                                  " as bookmark HTML: 0 folders, 1 bookmarks, 24 tags, 0 duplicates\n"
                                  "skipped URL longer than 2048 bytes: 1\n"
                                  "skipped link without a URL: 1\n"
                                  "changed name cut to 2048 bytes: 1\n"
                                  "changed description cut to 4096 bytes: 1\n"
                                  "tag \"t24\" -> left off (more than 24 tags): 1\n"
                                  "tag \"t25\" -> left off (more than 24 tags): 1\n"
                                  "tag \"t26\" -> left off (more than 24 tags): 1\n"
                                  "tag \"t27\" -> left off (more than 24 tags): 1\n"
                                  "tag \"t28\" -> left off (more than 24 tags): 1\n"
                                  "tag \"t29\" -> left off (more than 24 tags): 1\n");
  const auto books = Must(ListBooks());
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(books[0].Name, std::string(2047, 'n'));
  EXPECT_EQ(books[0].Description, std::string(4095, 'd'));
  EXPECT_EQ(books[0].Tags.size(), 24u);
}

TEST(ImportRulesTest, TagsAreMadeValidByOneRule) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"Web Dev", "Web-Dev"},
      {"  spaced  out ", "spaced-out"},
      {"node.js", "node-js"},
      {"a - b", "a-b"},
      {"-kept-", "-kept-"},
      {"Ünïcödé", "Unicode"},
      {"ﬁle", "file"},
      {"C#/.NET", "C-NET"},
      {"日本", ""},
      {"...", ""},
      {"snake_case", "snake_case"},
      {"\xff\xfe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(detail::cleanTag(c.from), c.to);
  }
  // A 200-byte tag is cut to 128 bytes.
  EXPECT_EQ(detail::cleanTag(std::string(200, 'x')), std::string(128, 'x'));

  // The € takes bytes 1 to 3, so a limit of 3 keeps only "a", and a limit of 4 fits "a€".
  EXPECT_EQ(detail::cutUTF8("a€b", 3), "a");
  EXPECT_EQ(detail::cutUTF8("a€b", 4), "a€");
  EXPECT_EQ(detail::cutUTF8("short", 10), "short");
}

// kLine turns each tab, LF and CR into a space, so CR LF becomes two spaces; kLines keeps tabs and
// turns CR LF and a lone CR into LF. In both, other control characters, C1 characters and bad
// UTF-8 become U+FFFD, and the cut-off sequence "\xe2\x82" gives two of them.
TEST(ImportRulesTest, TextIsCleanedByOneRule) {
  const struct {
    std::string from, line, lines;
  } texts[] = {
      {"plain é ☺", "plain é ☺", "plain é ☺"},
      {std::string("nul\0here", 8), "nul\uFFFDhere", "nul\uFFFDhere"},
      {"esc\x1b[31m bel\x07 del\x7f", "esc\uFFFD[31m bel\uFFFD del\uFFFD", "esc\uFFFD[31m bel\uFFFD del\uFFFD"},
      {"c1 \xc2\x9b \xc2\x85", "c1 \uFFFD \uFFFD", "c1 \uFFFD \uFFFD"},
      {"tab\tline\nCR LF\r\nCR\rend", "tab line CR LF  CR end", "tab\tline\nCR LF\nCR\nend"},
      {"bad \xff utf-8 \xe2\x82", "bad \uFFFD utf-8 \uFFFD\uFFFD", "bad \uFFFD utf-8 \uFFFD\uFFFD"},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(detail::cleanText(c.from, detail::TextKind::kLine), c.line);
    EXPECT_EQ(detail::cleanText(c.from, detail::TextKind::kLines), c.lines);
  }
  // Leading and trailing control characters and spaces are trimmed, and tabs and line breaks
  // inside the URL are removed, so "java\tscript:" is seen as a script. Other control bytes, C1
  // characters and invalid bytes are percent-encoded, while an inner space and é stay as they are.
  const struct {
    std::string from, to;
  } urls[] = {
      {" javascript:x", "javascript:x"},
      {"\tjavascript:x", "javascript:x"},
      {"java\tscript:x", "javascript:x"},
      {std::string("\0\x1f https://a.example/\n\x01 ", 24), "https://a.example/"},
      {"https://a.example/a\nb\rc", "https://a.example/abc"},
      {"https://a.example/\x1b\x7f\xc2\x9b\xff", "https://a.example/%1B%7F%C2%9B%FF"},
      {"https://a.example/ é", "https://a.example/ é"},
  };
  for (const auto& c : urls) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(detail::cleanURL(c.from), c.to);
  }
}

TEST_F(ImportTest, EveryFormatCleansTextAndSkipsScriptsTheSameWay) {
  // HTML character references are decoded before cleaning, so the tab and line feed given as
  // references are treated the same way as the raw ones in the JSON.
  const std::string html = write("bookmarks.html", R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
    <DT><A HREF=" javascript:alert(1)">1</A>
    <DT><A HREF="java&#x09;script:alert(1)">2</A>
    <DT><A HREF="data:text/html,<b>x</b>">3</A>
    <DT><A HREF="&#x0A;https://a.example/" TAGS="a&#x07;b">Esc &#x1b; bel &#x07;</A>
    <DD>one&#x09;two
</DL><p>
)html");
  const std::string json =
      write("Bookmarks", R"json({"roots": {"bookmark_bar": {"type": "folder", "name": "Bar", "children": [
      {"type": "url", "name": "1", "url": "\tjavascript:alert(1)"},
      {"type": "url", "name": "2", "url": "java\tscript:alert(1)"},
      {"type": "url", "name": "3", "url": "DATA:text/plain,x"},
      {"type": "url", "name": "Esc \u001b bel \u0007\u0000", "url": "\nhttps://a.example/"}]}}})json");
  const struct {
    std::string file, report, tree;
  } cases[] = {
      {html,
       html + " as bookmark HTML: 0 folders, 1 bookmarks, 1 tags, 0 duplicates\n"
              "skipped javascript: link: 2\n"
              "skipped data: link: 1\n"
              "tag \"a\uFFFDb\" -> \"a-b\" (made valid): 1\n",
       "Esc \uFFFD bel \uFFFD <https://a.example/> #a-b | one\ttwo\n"},
      {json,
       json + " as Chromium bookmarks: 1 folders, 1 bookmarks, 0 tags, 0 duplicates\n"
              "skipped javascript: link: 2\n"
              "skipped data: link: 1\n",
       "[Bar]\n  Esc \uFFFD bel \uFFFD\uFFFD <https://a.example/>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ::unlink(DBPath().c_str());
    EXPECT_EQ(describe(Must(ImportBookmarks(c.file))), c.report);
    EXPECT_EQ(tree(), c.tree);
  }
}

TEST_F(ImportTest, ExportThenImportIntoAnEmptyDatabaseGivesTheSameBytes) {
  // A tree made by hand, with orders from moves, so that its keys are not
  // the ones an import makes.
  const Book work = Must(AddFolder("Work & <Play>"));
  const Book inner = Must(AddFolder("Inner", DefaultAddFolderOptions().WithParentID(work.ID)));
  Must(AddFolder("Empty"));
  const Book a = Must(AddBook("https://a.example/?x=1&y=2", DefaultAddBookOptions()
                                                                .WithName("A \"quoted\" 中文")
                                                                .WithDescription("line one\nline two")
                                                                .WithTags({"b", "a"})
                                                                .WithParentID(work.ID)));
  const Book b = Must(AddBook("https://b.example/", DefaultAddBookOptions().WithParentID(inner.ID)));
  const Book c = Must(AddBook("https://c.example/", DefaultAddBookOptions().WithParentID(work.ID)));
  Must(UpdateBook(c.ID, DefaultUpdateBookOptions().WithOrderBefore(a.ID)));
  // After these moves the order in Work is c, b, a, which are keys made by moves rather than by
  // import.
  Must(UpdateBook(b.ID, DefaultUpdateBookOptions().WithParentID(work.ID).WithOrderAfter(c.ID).WithOrderBefore(a.ID)));
  Must(AddBook("https://top.example/", DefaultAddBookOptions().WithName("Top")));

  // Each format goes through export, import into a new database and export again, and the text
  // must match byte for byte. The JSON outline also compares IDs, so IDs survive a JSON round
  // trip.
  for (const auto format : {ExportFormat::kJSON, ExportFormat::kHTML}) {
    SCOPED_TRACE(format == ExportFormat::kJSON ? "JSON" : "HTML");
    const std::string first = Must(ExportBookmarks(DefaultExportOptions().WithFormat(format))).Text;
    const std::string copy = dir_.File(format == ExportFormat::kJSON ? "copy-json.db" : "copy-html.db");
    const std::string file = write("export", first);
    const ImportReport report = Must(ImportBookmarks(file, DefaultImportOptions().WithDB(copy)));
    // The 4 bookmarks are a, b, c and Top; the 3 folders are Work, Inner and Empty.
    EXPECT_EQ(report.Bookmarks, 4);
    EXPECT_EQ(report.Folders, 3);
    EXPECT_EQ(Must(ExportBookmarks(DefaultExportOptions().WithFormat(format).WithDB(copy))).Text, first);
    EXPECT_EQ(tree(DefaultExportOptions().WithDB(copy), format == ExportFormat::kJSON),
              tree({}, format == ExportFormat::kJSON));
  }
  // The outline shows the tags sorted as #a #b, and the newline in the description written as \n.
  EXPECT_EQ(tree(),
            "[Work & <Play>]\n"
            "  [Inner]\n"
            "  https://c.example/ <https://c.example/>\n"
            "  https://b.example/ <https://b.example/>\n"
            "  A \"quoted\" 中文 <https://a.example/?x=1&y=2> #a #b | line one\\nline two\n"
            "[Empty]\n"
            "Top <https://top.example/>\n");
}

TEST_F(ImportTest, OurOwnJSONIntoAnEmptyDatabaseIsARestoreAndMergesOtherwise) {
  // What add allows and a merge would fold: the same URL twice in a folder
  // and two folders of one name side by side.
  const Book first = Must(AddFolder("Same"));
  Must(AddBook("https://dup.example/", DefaultAddBookOptions().WithParentID(first.ID)));
  Must(AddBook("https://dup.example/", DefaultAddBookOptions().WithParentID(first.ID).WithName("again")));
  Must(AddFolder("Same"));
  const std::string exported = Must(ExportBookmarks(DefaultExportOptions().WithFormat(ExportFormat::kJSON))).Text;
  const std::string file = write("backup.json", exported);

  const std::string copy = dir_.File("copy.db");
  const ImportReport restored = Must(ImportBookmarks(file, DefaultImportOptions().WithDB(copy)));
  // This program's own JSON going into an empty database is a restore, which keeps the same URL
  // twice and both folders named Same.
  EXPECT_EQ(restored.Rule, "restore");
  EXPECT_EQ(restored.Duplicates, 0);
  EXPECT_EQ(Must(ExportBookmarks(DefaultExportOptions().WithFormat(ExportFormat::kJSON).WithDB(copy))).Text, exported);

  // The same file into the now-filled copy is a merge: it adds no folders, counts 2 duplicates and
  // leaves the export unchanged.
  const ImportReport merged = Must(ImportBookmarks(file, DefaultImportOptions().WithDB(copy)));
  EXPECT_EQ(merged.Rule, "merge");
  EXPECT_EQ(merged.Folders, 0);
  EXPECT_EQ(merged.Duplicates, 2);
  EXPECT_EQ(Must(ExportBookmarks(DefaultExportOptions().WithFormat(ExportFormat::kJSON).WithDB(copy))).Text, exported);
}

TEST_F(ImportTest, OurOwnFilesKeepTheirIDsWhileTheyAreFree) {
  const Book taken = Must(AddBook("https://taken.example/"));
  const std::string id = "11111111-1111-4111-8111-111111111111";
  const std::string folder = "22222222-2222-4222-8222-222222222222";
  const std::string file = write("own.json", R"({"format": "sorvane-bookmarks", "version": 1, "children": [
      {"type": "folder", "id": ")" + folder + R"(", "name": "F", "children": [
        {"type": "bookmark", "id": ")" + id + R"(", "name": "first", "url": "https://1.example/"},
        {"type": "bookmark", "id": ")" + id + R"(", "name": "same ID", "url": "https://2.example/"},
        {"type": "bookmark", "id": ")" + taken.ID +
                                                 R"(", "name": "taken ID", "url": "https://3.example/"},
        {"type": "bookmark", "id": "not-a-uuid", "name": "odd ID", "url": "https://4.example/"}]}]})");
  // All four bookmarks are imported. Only their IDs are in question.
  EXPECT_EQ(Must(ImportBookmarks(file)).Bookmarks, 4);
  EXPECT_EQ(Must(GetBook(folder)).Name, "F");
  EXPECT_EQ(Must(GetBook(id)).Name, "first");
  // The ID that was already taken still belongs to the earlier bookmark.
  EXPECT_EQ(Must(GetBook(taken.ID)).Name, "https://taken.example/");
  for (const auto& book : Must(ListBooks(DefaultListBooksOptions().WithParentID(folder)))) {
    // The repeated ID, the taken ID and the odd ID each get a new ID that is 36 characters long.
    EXPECT_EQ(book.ID.size(), 36u) << book.Name;
    if (book.Name != "first") {
      EXPECT_NE(book.ID, id) << book.Name;
    }
  }
}

TEST_F(ImportTest, AFolderExportsAloneAndAnUnknownOneIsRefused) {
  const Book work = Must(AddFolder("Work"));
  Must(AddBook("https://in.example/", DefaultAddBookOptions().WithParentID(work.ID)));
  Must(AddBook("https://out.example/"));
  // WithFolderID exports only that folder and what is under it, so the top-level bookmark is left
  // out.
  EXPECT_EQ(tree(DefaultExportOptions().WithFolderID(work.ID)),
            "[Work]\n"
            "  https://in.example/ <https://in.example/>\n");
  const auto exported = Must(ExportBookmarks(DefaultExportOptions().WithFolderID(work.ID)));
  EXPECT_EQ(exported.Folders, 1);
  EXPECT_EQ(exported.Bookmarks, 1);

  auto unknown = ExportBookmarks(DefaultExportOptions().WithFolderID("no-such-folder"));
  EXPECT_TRUE(MustFail(unknown).Is(ErrFolderNotFound));
  // A bookmark's ID is refused just like an unknown folder.
  EXPECT_TRUE(MustFail(ExportBookmarks(DefaultExportOptions().WithFolderID(Must(AddBook("https://book.example/")).ID)))
                  .Is(ErrFolderNotFound));
}

}  // namespace
}  // namespace sorvane
