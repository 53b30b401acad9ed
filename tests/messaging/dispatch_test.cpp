/*
 * Runs the native messaging host end to end. Host frames one request and feeds it to RunHost
 * through an in-memory reader and writer; Reply checks the exit status and decodes the single
 * framed answer. HostTest points SNAP_USER_COMMON at a temporary folder before each test, so a
 * request without "db" uses a fresh default database, while WithDB names a second file. The tests
 * cover exact reply bytes, each request kind reaching the core API, search paging, failures that
 * end the process, error replies, and size limits on replies and error texts. They also cover
 * which command lines count as a host start.
 */
#include "messaging/dispatch.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frame.hpp"

#include "core/sorvane.hpp"
#include "support/fake_system.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "sys/system.hpp"

namespace sorvane::messaging {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::Frame;

// The host's exit status and every byte it wrote.
struct Run {
  int status;
  std::string output;
};

// The request `kind` with `payload` as its payload text, through the host.
Run Host(std::string_view kind, std::string_view payload) {
  sys::StringWriter out;
  // The request is encoded as an envelope and given its length prefix, as a browser would send it.
  const std::string input = Frame(EncodeMessage(NativeMessage{std::string(kind), std::string(payload)}));
  sys::StringReader in(input);
  const int status = RunHost(in, out);
  return {status, out.Text()};
}

// The one framed reply in `output`; fails the test when the output is not
// exactly one frame.
NativeMessage Reply(const Run& run) {
  // A reply is only expected when the host exited with status 0.
  EXPECT_EQ(run.status, 0) << run.output;
  sys::StringReader reader(run.output);
  // ReceiveMessage reads the length prefix and then the envelope it announces.
  auto message = ReceiveMessage(reader);
  if (!message) {
    ADD_FAILURE() << "not a framed reply: " << run.output;
    return {};
  }
  char extra;
  // A one-byte read that returns 0 shows the frame was the whole output.
  EXPECT_EQ(reader.Read(&extra, 1).value(), 0u) << "bytes after the reply";
  return *message;
}

// Each test has a data folder of its own (so the default database is a fresh
// file) and a second database file for requests that name one in "db".
class HostTest : public ::testing::Test {
 protected:
  // The last argument 1 overwrites any value inherited from the environment. TearDown removes the
  // variable so later tests do not see this folder.
  void SetUp() override { ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("SNAP_USER_COMMON"); }

  // `payload` with "db" naming the second database.
  std::string WithDB(std::string_view members) const {
    // The path as a JSON string: a Windows path holds backslashes.
    std::string out = R"({"db":)" + nlohmann::json(other_db_).dump();
    // For example, WithDB(R"("name":"F")") gives {"db":"<other.db path>","name":"F"}, while
    // WithDB("") gives only the "db" member.
    if (!members.empty()) out += "," + std::string(members);
    return out + "}";
  }

  // The database a request that names none would use.
  std::string DefaultDB() const {
    // The default file is bookmarks.db in the data folder that testing::DataFolder derives from
    // dir_.
    return sys::JoinPath(sys::BuildOS(), {testing::DataFolder(dir_.Path()), "bookmarks.db"});
  }

  Book MustBook(const std::string& url, AddBookOptions options = {}) {
    // AddBook is called directly, without the host, so it writes to this test's default database.
    auto book = AddBook(url, options);
    EXPECT_TRUE(book) << book.error().Message();
    return book.value_or(Book{});
  }

  testing::TempDir dir_;
  // Declared after dir_, so dir_ already exists when File names a path inside it.
  std::string other_db_ = dir_.File("other.db");
};

TEST_F(HostTest, GoldenReplies) {
  auto folder = Reply(Host("add-folder", R"({"name":"Work & <fun>"})"));
  ASSERT_EQ(folder.Kind, "book");
  const std::string id = GetPayload<BookPayload>(folder).value().Book.ID;
  // The ID is 36 characters long, and the golden text below splices it in.
  ASSERT_EQ(id.size(), 36u);
  const std::string folder_body =
      R"({"kind":"book","payload":"{\"book\":{\"id\":\")" + id +
      R"(\",\"url\":null,\"name\":\"Work \\u0026 \\u003cfun\\u003e\",\"description\":null,\"parentId\":null,)"
      R"(\"isFolder\":true,\"parentName\":null,\"tags\":[]}}"})";
  // Renaming a folder to the name it already has answers with the same bytes the add produced.
  EXPECT_EQ(Host("update-folder", R"({"id":")" + id + R"(","name":"Work & <fun>"})").output, Frame(folder_body));

  // A removal answers kind "void" with the payload "{}".
  EXPECT_EQ(Host("remove-folder", R"({"id":")" + id + R"("})").output, Frame(R"({"kind":"void","payload":"{}"})"));
  // With no tags the payload holds "tags":null, whereas an empty list of books is written as [].
  EXPECT_EQ(Host("list-tags", "{}").output, Frame(R"({"kind":"tags","payload":"{\"tags\":null}"})"));
  EXPECT_EQ(Host("list-books", R"({"includeBookmarks":true,"includeFolders":true})").output,
            Frame(R"({"kind":"books","payload":"{\"books\":[]}"})"));
  // An unknown ID fails in the core API and is answered as an "error" reply carrying the wrapped
  // message; the process does not end.
  EXPECT_EQ(Host("remove-book", R"({"id":"nope"})").output,
            Frame(R"({"kind":"error","payload":"{\"error\":\"error while executing with a transaction: bookmark ID )"
                  R"(validation failed while removing bookmark: bookmark not found\"}"})"));
}

TEST_F(HostTest, EveryKindReachesTheCoreAPI) {
  // Every request in this test names other_db_, so the default database must never be created.
  auto folder = GetPayload<BookPayload>(Reply(Host("add-folder", WithDB(R"("name":"F")")))).value().Book;
  auto added = Reply(Host("add-book", WithDB(R"("url":"https://a.example","name":"A","description":"d","parentId":")" +
                                             folder.ID + R"(","tags":["x"])")));
  ASSERT_EQ(added.Kind, "book");
  auto book = GetPayload<BookPayload>(added).value().Book;
  EXPECT_EQ(book.URL.String, "https://a.example");
  EXPECT_EQ(book.Description.String, "d");
  EXPECT_EQ(book.ParentName.String, "F");
  EXPECT_EQ(book.Tags, std::vector<std::string>{"x"});

  const std::string id = R"("id":")" + book.ID + "\"";
  // "y" joins the existing "x", giving two tags. Removing "x" then leaves only "y".
  EXPECT_EQ(GetPayload<BookPayload>(Reply(Host("add-tags", WithDB(id + R"(,"tags":["y"])")))).value().Book.Tags.size(),
            2u);
  EXPECT_EQ(GetPayload<BookPayload>(Reply(Host("remove-tags", WithDB(id + R"(,"tags":["x"])")))).value().Book.Tags,
            std::vector<std::string>{"y"});
  EXPECT_EQ(GetPayload<TagsPayload>(Reply(Host("list-tags", WithDB("")))).value().Tags, std::vector<std::string>{"y"});
  EXPECT_EQ(GetPayload<BookPayload>(Reply(Host("update-book", WithDB(id + R"(,"name":"B")")))).value().Book.Name, "B");
  auto listed = GetPayload<BooksPayload>(
                    Reply(Host("list-books", WithDB(R"("includeBookmarks":true,"parentID":")" + folder.ID + "\""))))
                    .value()
                    .Books;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Name, "B");
  // The folder and the bookmark are both rows of the bookmarks table in the named file, read back
  // directly with SQL.
  EXPECT_EQ(testing::QuerySQL(other_db_, "SELECT name FROM bookmarks ORDER BY name"),
            (std::vector<std::string>{"B", "F"}));
  EXPECT_EQ(Reply(Host("remove-book", WithDB(id))).Kind, "void");
  EXPECT_EQ(Reply(Host("update-folder", WithDB(R"("id":")" + folder.ID + R"(","name":"G")"))).Kind, "book");
  EXPECT_EQ(Reply(Host("remove-folder", WithDB(R"("id":")" + folder.ID + "\""))).Kind, "void");

  // Everything happened in the named file, nothing in the default one.
  EXPECT_EQ(testing::QuerySQL(other_db_, "SELECT count(*) FROM bookmarks").at(0), "0");
  // The default path not existing shows that no request fell back to it.
  EXPECT_FALSE(testing::Exists(DefaultDB()));
}

// The ranked search answers "search-results": the book as "books" writes it,
// its folder path, the fields matched, the cursor of the next page and the
// number of matches; pages follow each other through "after".
TEST_F(HostTest, SearchAnswersRankedPagesWithPaths) {
  auto folder = GetPayload<BookPayload>(Reply(Host("add-folder", WithDB(R"("name":"Birds")")))).value().Book;
  auto kestrel = GetPayload<BookPayload>(Reply(Host("add-book", WithDB(R"("url":"https://k.example/?a&b",)"
                                                                       R"("name":"Kestrel","parentId":")" +
                                                                       folder.ID + R"(","tags":["raptor"])"))))
                     .value()
                     .Book;
  Reply(Host("add-book", WithDB(R"("url":"https://n.example","name":"Notes","description":"a kestrel")")));
  // The uppercase text still matches. "first":1 asks for one result per page.
  const auto first = Reply(Host("search", WithDB(R"("text":"KESTREL","first":1)")));
  ASSERT_EQ(first.Kind, "search-results");
  const auto page = GetPayload<SearchResultsPayload>(first).value();
  ASSERT_TRUE(page.Next.Valid);
  EXPECT_EQ(first.Payload, R"({"results":[{"book":{"id":")" + kestrel.ID +
                               R"(","url":"https://k.example/?a\u0026b","name":"Kestrel","description":null,)"
                               R"("parentId":")" +
                               folder.ID +
                               R"(","isFolder":false,"parentName":"Birds","tags":["raptor"]},"path":["Birds"],)"
                               R"("matched":["name"]}],"next":")" +
                               page.Next.String + R"(","total":2})");
  // The cursor from the first page's "next" resumes right after Kestrel.
  const auto second =
      GetPayload<SearchResultsPayload>(
          Reply(Host("search", WithDB(R"("text":"kestrel","first":1,"after":")" + page.Next.String + "\""))))
          .value();
  ASSERT_EQ(second.Results.size(), 1u);
  EXPECT_EQ(second.Results[0].Book.Name, "Notes");
  EXPECT_EQ(second.Results[0].Path, std::vector<std::string>{});
  EXPECT_EQ(second.Results[0].Matched, std::vector<std::string>{"description"});
  // The last page carries no cursor for a further page.
  EXPECT_FALSE(second.Next.Valid);
  // "folder" limits the search to that folder's contents, so only Kestrel remains and the total is
  // 1.
  const auto in_folder = GetPayload<SearchResultsPayload>(
                             Reply(Host("search", WithDB(R"("text":"kestrel","folder":")" + folder.ID + "\""))))
                             .value();
  ASSERT_EQ(in_folder.Results.size(), 1u);
  EXPECT_EQ(in_folder.Results[0].Book.ID, kestrel.ID);
  EXPECT_TRUE(in_folder.Total.Valid);
  EXPECT_EQ(in_folder.Total.Int64, 1);
  // A text too short to look up, whose page the names fill, is not counted.
  const auto short_text = Reply(Host("search", WithDB(R"("text":"es","first":1)")));
  EXPECT_TRUE(short_text.Payload.ends_with(R"("total":null})")) << short_text.Payload;

  struct Case {
    std::string payload;
    std::string error;
  };
  // A blank text fails before any transaction, while the cursor and "first" checks fail inside
  // one, as the message prefixes show. A non-string text only has to produce an error reply.
  const std::vector<Case> failures = {
      {R"("text":"  ")", "search text validation failed while searching: search text is empty"},
      {R"("text":"kestrel","after":"zz")",
       "error while querying with a transaction: cursor validation failed while "
       "searching: invalid cursor"},
      {R"("text":"kestrel","first":0)",
       "error while querying with a transaction: first validation failed while searching: first too small"},
      {R"("text":7)", ""},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.payload);
    const auto reply = Reply(Host("search", WithDB(c.payload)));
    ASSERT_EQ(reply.Kind, "error");
    if (!c.error.empty()) {
      EXPECT_EQ(GetPayload<ErrorPayload>(reply).value().Error, c.error);
    }
  }
}

TEST_F(HostTest, FailuresThatEndTheProcess) {
  struct Case {
    std::string name;
    std::string input;
    std::string output;
  };
  // Each case ends the host with status 1 and an unframed "Unexpected error" text. Empty input is
  // a clean EOF, while two of the four length bytes give "unexpected EOF". The prefix bytes 01 00
  // 00 10 announce 268435457 bytes, above the 67108864 accepted. A kind of 2097152 'k's (2 << 20)
  // is cut to 256 of them, leaving 2097152 - 256 = 2096896 more bytes. Kinds are matched
  // case-sensitively, and the payload must be a string.
  const std::vector<Case> cases = {
      {"empty input", "", "Unexpected error: EOF"},
      {"short length", std::string("\x02\0", 2), "Unexpected error: unexpected EOF"},
      {"short body", Frame(R"({"kind":"list-tags","payload":"{}"})").substr(0, 20), "Unexpected error: unexpected EOF"},
      {"envelope not JSON", Frame("kind=list-tags"), "Unexpected error: invalid JSON at byte 1: invalid literal"},
      {"kind of megabytes", Frame(R"({"kind":")" + std::string(2 << 20, 'k') + R"(","payload":"{}"})"),
       "Unexpected error: Unknown message kind: " + std::string(256, 'k') + "… (2096896 more bytes)"},
      {"payload as object", Frame(R"({"kind":"list-tags","payload":{}})"),
       "Unexpected error: json: cannot unmarshal object into field \"payload\" of type string"},
      {"unknown kind", Frame(R"({"kind":"ping","payload":"{}"})"), "Unexpected error: Unknown message kind: ping"},
      {"kind in other case", Frame(R"({"kind":"LIST-TAGS","payload":"{}"})"),
       "Unexpected error: Unknown message kind: LIST-TAGS"},
      {"oversized announcement", std::string("\x01\x00\x00\x10", 4),
       "Unexpected error: message too long: 268435457 bytes announced, at most 67108864 accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::StringReader in(c.input);
    sys::StringWriter out;
    // None of these produce a reply frame: the output is that text alone.
    EXPECT_EQ(RunHost(in, out), 1);
    EXPECT_EQ(out.Text(), c.output);
  }
  // No database file exists, because every one of these failed before a handler ran.
  EXPECT_FALSE(testing::Exists(DefaultDB())) << "no request reached the core API";
}

class BrokenWriter final : public sys::Writer {
 public:
  // Every write fails, and writes counts the attempts.
  errors::Result<void> Write(std::string_view) override {
    ++writes;
    return errors::Fail(errors::Error::New("write: broken pipe"));
  }
  int writes = 0;
};

TEST_F(HostTest, WriteFailureEndsWithStatusOne) {
  const std::string input = Frame(R"({"kind":"list-tags","payload":"{}"})");
  sys::StringReader in(input);
  BrokenWriter out;
  // Dispatch passes the writer's error back unchanged instead of trying to report it in a reply.
  auto dispatched = Dispatch(in, out);
  ASSERT_FALSE(dispatched);
  EXPECT_EQ(dispatched.error().Message(), "write: broken pipe");

  sys::StringReader again(input);
  // Through RunHost, the same failure becomes exit status 1.
  EXPECT_EQ(RunHost(again, out), 1);
}

TEST_F(HostTest, FailuresAnsweredWithAnErrorReply) {
  struct Case {
    std::string kind;
    std::string payload;
    std::string error;
  };
  // Payload decoding failures are answered as error replies rather than ending the process. An
  // empty payload gives the parser's end-of-input message, and a member of the wrong type names
  // the field and the type. A top-level array names the payload type. An unknown "order" decodes
  // fine and fails in the core API instead.
  const std::vector<Case> cases = {
      {"add-book", "{}",
       "error while querying with a transaction: URL validation failed while adding bookmark: URL too short"},
      {"add-book", "", "unexpected end of JSON input"},
      {"add-book", R"({"url":1})", R"(json: cannot unmarshal number into field "url" of type string)"},
      {"add-book", "[]", "json: cannot unmarshal array into value of type AddBookPayload"},
      {"list-books", R"({"first":"10"})", R"(json: cannot unmarshal string into field "first" of type int64)"},
      {"list-books", R"({"includeBookmarks":true,"order":"size"})",
       "error while querying with database: order validation failed while listing bookmarks: invalid order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.payload);
    auto reply = Reply(Host(c.kind, c.payload));
    EXPECT_EQ(reply.Kind, "error");
    EXPECT_EQ(GetPayload<ErrorPayload>(reply).value().Error, c.error);
  }

  const Book book = MustBook("https://a.example");
  // An update that carries only the ID changes nothing and is reported as "no update".
  auto reply = Reply(Host("update-book", R"({"id":")" + book.ID + "\"}"));
  EXPECT_EQ(reply.Kind, "error");
  EXPECT_EQ(GetPayload<ErrorPayload>(reply).value().Error, "error while querying with a transaction: no update");
}

TEST_F(HostTest, OptionsComeFromMembersWithValues) {
  Book folder = AddFolder("F").value();
  Book book = MustBook("https://a.example",
                       DefaultAddBookOptions().WithName("A").WithDescription("keep").WithParentID(folder.ID));
  const std::string id = R"({"id":")" + book.ID + "\",";
  // Sends update-book for the same book with the given members and returns the book from the
  // reply.
  auto update = [&](const std::string& members) {
    auto reply = Reply(Host("update-book", id + members + "}"));
    EXPECT_EQ(reply.Kind, "book") << reply.Payload;
    return GetPayload<BookPayload>(reply).value_or(BookPayload{}).Book;
  };

  // null is the same as missing: nothing is cleared.
  BookDTO renamed = update(R"("name":"B","description":null,"parentId":null,"url":null)");
  EXPECT_EQ(renamed.Name, "B");
  EXPECT_EQ(renamed.Description.String, "keep");
  EXPECT_EQ(renamed.ParentID.String, folder.ID);
  // A value given with its remove flag wins.
  BookDTO both =
      update(R"("removeDescription":true,"description":"new","removeParentID":true,"parentId":")" + folder.ID + "\"");
  EXPECT_EQ(both.Description.String, "new");
  EXPECT_EQ(both.ParentID.String, folder.ID);
  // The flags alone clear.
  BookDTO cleared = update(R"("removeDescription":true,"removeParentID":true)");
  EXPECT_FALSE(cleared.Description.Valid);
  EXPECT_FALSE(cleared.ParentID.Valid);

  // "withoutParentID" wins over "parentID"; the include flags default to false.
  MustBook("https://b.example", DefaultAddBookOptions().WithParentID(folder.ID));
  // Returns the names of the listed books in the order of the reply.
  auto names = [&](const std::string& payload) {
    std::vector<std::string> out;
    const auto books = GetPayload<BooksPayload>(Reply(Host("list-books", payload)));
    for (const auto& b : books.value().Books) out.push_back(b.Name);
    return out;
  };
  // withoutParentID lists the items with no parent: the folder F, and the first bookmark, whose
  // parent was cleared above. The b.example bookmark inside F is left out.
  EXPECT_EQ(names(R"({"includeBookmarks":true,"includeFolders":true,"parentID":")" + folder.ID +
                  R"(","withoutParentID":true})"),
            (std::vector<std::string>{"F", "B"}));
  // The bookmark added without a name reads back with its URL as its name.
  EXPECT_EQ(names(R"({"includeBookmarks":true,"parentID":")" + folder.ID + "\"}"),
            std::vector<std::string>{"https://b.example"});
  // With no include flag set nothing is listed, even when a parent is given.
  EXPECT_TRUE(names(R"({"parentID":")" + folder.ID + "\"}").empty());
  EXPECT_TRUE(names("{}").empty());
  // Null members and empty strings count as not given, so only the folder is listed.
  EXPECT_EQ(names(R"({"includeFolders":true,"query":null,"first":null,"order":"","direction":""})"),
            std::vector<std::string>{"F"});
}

// Replies built to an exact encoded length, to find the edge.
size_t g_reply_size = 0;
// Builds a reply whose encoded envelope is exactly g_reply_size bytes. The overhead is the size of
// an envelope with an empty payload, and 'x' needs no escaping, so each payload byte adds exactly
// one. g_reply_size must be at least that overhead.
errors::Result<NativeMessage> sizedHandler(const NativeMessage&) {
  const size_t overhead = EncodeMessage(NativeMessage{"books", ""}).size();
  return NativeMessage{"books", std::string(g_reply_size - overhead, 'x')};
}

TEST_F(HostTest, FindURLAnswersEveryBookmarkAtTheAddress) {
  // The first two URLs differ only in the case of the host and a trailing slash; the third adds a
  // path.
  MustBook("https://Example.com", DefaultAddBookOptions().WithName("shouted"));
  MustBook("https://example.com/", DefaultAddBookOptions().WithName("plain"));
  MustBook("https://example.com/more", DefaultAddBookOptions().WithName("below"));
  // Both spellings of the root address find "plain" and "shouted", so neither host case nor the
  // root's trailing slash separates them. A prefix of "/more" finds nothing, as does a missing
  // url. The second database holds none of these bookmarks.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {R"({"url":"https://example.com/"})", {"plain", "shouted"}},
      {R"({"url":"HTTPS://EXAMPLE.COM"})", {"plain", "shouted"}},
      {R"({"url":"https://example.com/more"})", {"below"}},
      {R"({"url":"https://example.com/mor"})", {}},
      {R"({})", {}},
      {WithDB(R"("url":"https://example.com/")"), {}},
  };
  for (const auto& [payload, want] : cases) {
    SCOPED_TRACE(payload);
    auto reply = Reply(Host("find-url", payload));
    ASSERT_EQ(reply.Kind, "books");
    const BooksPayload books = GetPayload<BooksPayload>(reply).value();
    std::vector<std::string> names;
    for (const auto& book : books.Books) names.push_back(book.Name);
    EXPECT_EQ(names, want);
  }
  // Without any link checks the reply holds only "books", with no "checks" member.
  EXPECT_EQ(Host("find-url", R"({"url":"https://nowhere.example/"})").output,
            Frame(R"({"kind":"books","payload":"{\"books\":[]}"})"));
  // A url that is not a string is answered with an error reply.
  EXPECT_EQ(Reply(Host("find-url", R"({"url":7})")).Kind, "error");
}

// The popup's saved view reads the last link check from the answer; a
// bookmark never checked adds nothing, so an answer without checks is the
// plain list of bookmarks it always was.
TEST_F(HostTest, FindURLNamesTheLastLinkCheck) {
  const auto add = [&](std::string_view name) {
    return GetPayload<BookPayload>(
               Reply(Host("add-book", WithDB(R"("url":"https://gone.example/","name":")" + std::string(name) + "\""))))
        .value()
        .Book;
  };
  const BookDTO gone = add("Gone");
  // A check row is inserted directly with SQL, standing for a completed link check of this
  // bookmark.
  testing::ExecSQL(other_db_, R"sql(INSERT INTO "link_checks"("bookmark_id", "url", "checked", "outcome", "status")
                                    VALUES (')sql" +
                                  gone.ID + R"sql(', 'https://gone.example/',
                                    '2026-12-14 09:30:00', 'gone', 404))sql");
  const std::string book =
      R"({\"id\":\")" + gone.ID +
      R"(\",\"url\":\"https://gone.example/\",\"name\":\"Gone\",\"description\":null,\"parentId\":null,)"
      R"(\"isFolder\":false,\"parentName\":null,\"tags\":[]})";
  // The check carries the bookmark's id so it can be matched to its book, and members with no
  // value are written as null.
  EXPECT_EQ(Host("find-url", WithDB(R"("url":"https://gone.example/")")).output,
            Frame(R"({"kind":"books","payload":"{\"books\":[)" + book + R"(],\"checks\":[{\"id\":\")" + gone.ID +
                  R"(\",\"outcome\":\"gone\",\"status\":404,\"finalUrl\":null,\"error\":null,)"
                  R"(\"checked\":\"2026-12-14 09:30:00\"}]}"})"));

  // A second bookmark at the address, never checked: listed, with no check.
  add("Twin");
  // The UPDATE has no WHERE clause, so it rewrites the only check row: the status becomes NULL and
  // an error text is set.
  testing::ExecSQL(other_db_, R"sql(UPDATE "link_checks" SET "outcome" = 'error', "status" = NULL,
                                    "error" = 'connection reset')sql");
  const FoundURLPayload found =
      GetPayload<FoundURLPayload>(Reply(Host("find-url", WithDB(R"("url":"https://gone.example/")")))).value();
  ASSERT_EQ(found.Books.size(), 2u);
  // Twin is listed with the other book but adds no check.
  ASSERT_EQ(found.Checks.size(), 1u);
  EXPECT_EQ(found.Checks[0].ID, gone.ID);
  EXPECT_EQ(found.Checks[0].Outcome, "error");
  // A NULL status reads back as not Valid.
  EXPECT_FALSE(found.Checks[0].Status.Valid);
  EXPECT_EQ(found.Checks[0].Error.String, "connection reset");
}

TEST_F(HostTest, AConfiguredDatabaseThatIsGoneIsNeitherUsedNorMade) {
  const std::string configured = dir_.File("moved.db");
  // The configuration now names a database file that does not exist.
  ASSERT_TRUE(UpdateConfig([&](Config& cfg) { cfg.DB = configured; }));
  // Every kind is tried. The last request sends "db":null, which counts as naming no database.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"add-book", R"({"url":"https://a.example"})"},
      {"add-folder", R"({"name":"F"})"},
      {"add-tags", R"({"id":"x","tags":["t"]})"},
      {"remove-tags", R"({"id":"x","tags":["t"]})"},
      {"list-books", R"({"includeBookmarks":true})"},
      {"list-tags", "{}"},
      {"remove-book", R"({"id":"x"})"},
      {"remove-folder", R"({"id":"x"})"},
      {"update-book", R"({"id":"x","name":"n"})"},
      {"update-folder", R"({"id":"x","name":"n"})"},
      {"find-url", R"({"url":"https://a.example"})"},
      {"list-books", R"({"db":null,"includeBookmarks":true})"},
  };
  for (const auto& [kind, payload] : requests) {
    SCOPED_TRACE(kind + " " + payload);
    auto reply = Reply(Host(kind, payload));
    EXPECT_EQ(reply.Kind, "error");
    EXPECT_THAT(GetPayload<ErrorPayload>(reply).value().Error,
                HasSubstr("database file not found: " + configured + " is named in "));
  }
  // None of the requests created the missing file.
  EXPECT_FALSE(testing::Exists(configured));
  // A file named in the request is made as before; a payload that does not
  // decode is the handler's to report.
  EXPECT_EQ(Reply(Host("list-tags", WithDB(""))).Kind, "tags");
  // "db":5 does not decode, so its error comes from the handler rather than from the missing-file
  // check.
  EXPECT_THAT(GetPayload<ErrorPayload>(Reply(Host("list-tags", R"({"db":5})"))).value().Error,
              Not(HasSubstr("database file not found")));
  // Once the command line has made the file, the host uses it.
  ASSERT_TRUE(ListTags());
  EXPECT_EQ(Reply(Host("list-tags", "{}")).Kind, "tags");
}

TEST(HandleKind, RepliesLongerThanBrowsersAcceptBecomeAnError) {
  // kMaxReplySize is 1048576, as the error text below states. A reply of exactly that size still
  // goes out whole.
  g_reply_size = kMaxReplySize;
  sys::StringWriter fits;
  ASSERT_TRUE(handleKind(fits, NativeMessage{}, sizedHandler));
  // The writer holds the 4-byte length prefix plus the envelope.
  EXPECT_EQ(fits.Text().size(), 4 + kMaxReplySize);

  g_reply_size = kMaxReplySize + 1;
  sys::StringWriter too_long;
  // One byte over the limit, handleKind still succeeds but sends an error reply in place of the
  // oversized one.
  ASSERT_TRUE(handleKind(too_long, NativeMessage{}, sizedHandler));
  sys::StringReader reader(too_long.Text());
  auto reply = ReceiveMessage(reader);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Kind, "error");
  EXPECT_EQ(GetPayload<ErrorPayload>(*reply).value().Error,
            "reply too large: 1048577 bytes, browsers accept at most 1048576; ask for fewer with \"first\" and page "
            "on with \"after\"");
}

// Two megabytes of garbage where the payload should be, in the shapes that
// make a parser quote what it read: each answer is an error reply a browser
// takes, worded without the garbage.
TEST_F(HostTest, GarbagePayloadsGetShortErrorReplies) {
  // 2 << 20 is 2097152 bytes of 'x'.
  const std::string garbage(2 << 20, 'x');
  struct Case {
    std::string payload;
    std::string error;
  };
  // Byte positions count from 1. A quote plus 2097152 bytes ends at byte 2097153, so the missing
  // quote is reported at 2097154. In the tags case, the 10 bytes of {"tags":[" and the garbage put
  // \x01 at byte 2097163. {"first":1} and {"tags":[1, take 11 bytes, so the garbage starts at byte
  // 12.
  const std::vector<Case> cases = {
      {garbage, "invalid JSON at byte 1: invalid literal"},
      {"\"" + garbage, "invalid JSON at byte 2097154: invalid string: missing closing quote"},
      {R"({"tags":[")" + garbage + "\x01\"]}",
       "invalid JSON at byte 2097163: invalid string: control character U+0001 (SOH) must be escaped to \\u0001"},
      {R"({"first":1})" + garbage, "invalid JSON at byte 12: invalid literal; expected end of input"},
      {"{\"tags\":[1," + garbage, "invalid JSON at byte 12: invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const messaging::Run run = Host("list-books", c.payload);
    // The reply stays within the browser limit although the input was over two megabytes.
    EXPECT_LE(run.output.size(), 4 + kMaxReplySize);
    auto reply = Reply(run);
    EXPECT_EQ(reply.Kind, "error");
    EXPECT_EQ(GetPayload<ErrorPayload>(reply).value().Error, c.error);
  }
}

// An error text of every length escapes into a reply a browser takes;
// control characters are the worst case, six bytes each once escaped and
// seven in the envelope.
errors::Result<NativeMessage> failingHandler(const NativeMessage& request) {
  return errors::Fail(errors::Error::New(request.Payload));
}

TEST(HandleKind, LongErrorsAreCutToFit) {
  // "é" takes two bytes in UTF-8, followed by 2097152 control bytes, for 2097154 bytes in all.
  const std::string text = "é" + std::string(2 << 20, '\x01');
  sys::StringWriter out;
  ASSERT_TRUE(handleKind(out, NativeMessage{"add-book", text}, failingHandler));
  EXPECT_LE(out.Text().size(), 4 + kMaxReplySize);
  sys::StringReader reader(out.Text());
  auto reply = ReceiveMessage(reader);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Kind, "error");
  // The error keeps 65536 bytes (the two of "é" plus 65534 control bytes) and counts the remaining
  // 2097154 - 65536 = 2031618. At seven envelope bytes each, the kept control bytes use 458738 of
  // the 1048576 allowed.
  const std::string error = GetPayload<ErrorPayload>(*reply).value().Error;
  // The cut falls inside the "é" of the next attempt, never through it.
  EXPECT_EQ(error, "é" + std::string(65534, '\x01') + "… (" + std::to_string(text.size() - 65536) + " more bytes)");

  sys::StringWriter short_one;
  // A short error text passes through whole, with no count appended.
  ASSERT_TRUE(handleKind(short_one, NativeMessage{"add-book", "whole"}, failingHandler));
  sys::StringReader short_reader(short_one.Text());
  EXPECT_EQ(GetPayload<ErrorPayload>(ReceiveMessage(short_reader).value()).value().Error, "whole");
}

TEST(IsHostInvocation, OnlyExactIdentifiersAnywhere) {
  const auto ids = CompanionIdentifiers();
  // ids[1] and ids[2] are the two allowed origins, and ids[0] is the extension identifier.
  const std::string origin(ids[1]);
  struct Case {
    std::vector<std::string> args;
    bool host;
  };
  // An argument counts wherever it sits, even after other flags, as long as it equals an
  // identifier exactly. A shortened or extended origin, one inside "--db=", one in other case, or
  // no arguments at all do not count.
  const std::vector<Case> cases = {
      {{"/usr/bin/sorvane", origin}, true},
      {{"/usr/bin/sorvane", std::string(ids[2]), "--parent-window=0"}, true},
      {{"sorvane", "/path/to/manifest.json", std::string(ids[0])}, true},
      {{"sorvane", "--db", origin, "list", "all"}, true},
      {{origin}, true},
      {{"sorvane", "list", "all"}, false},
      {{"sorvane", origin.substr(0, origin.size() - 1)}, false},
      {{"sorvane", origin + "x"}, false},
      {{"sorvane", "--db=" + origin}, false},
      {{"sorvane", "CHROME-EXTENSION://" + origin.substr(19)}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // argv holds c_str pointers into c.args, which stays alive for the whole call.
    std::vector<const char*> argv;
    for (const auto& a : c.args) argv.push_back(a.c_str());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(IsHostInvocation(static_cast<int>(argv.size()), argv.data()), c.host);
  }
}

}  // namespace
}  // namespace sorvane::messaging
