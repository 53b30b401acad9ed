// "check", "list --health" and "--fetch" through the real executable,
// against servers on loopback addresses; no test reaches any other address.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;
using testing::ProcessResult;
using testing::QuerySQL;

using testing::executable;

// Builds a 200 reply with one Content-Type header, which defaults to UTF-8 HTML. Callers pass
// another type to test charset conversion or non-HTML pages.
HttpReply page(std::string body, std::string type = "text/html; charset=utf-8") {
  return HttpReply{.status = 200, .headers = {{"Content-Type", std::move(type)}}, .body = std::move(body)};
}

// A redirect reply with only a Location header and no body; the status picks the kind of move.
HttpReply moved(int status, std::string location) {
  return HttpReply{.status = status, .headers = {{"Location", std::move(location)}}};
}

// Fixture with two loopback servers: `site_` answers by path through `answer`, and `other_` always
// serves one titled page. Each test gets its own temporary directory and database file, so no
// state carries between tests.
class CheckCommandTest : public ::testing::Test {
 protected:
  CheckCommandTest()
      : site_("127.0.0.2", [this](const HttpRequest& r) { return answer(r); }),
        other_("127.0.0.3", [](const HttpRequest&) { return page("<title>Other</title>"); }) {}

  // Maps each request path to a canned reply. Any unknown path falls through to a plain 404.
  HttpReply answer(const HttpRequest& request) {
    const std::string& path = request.path;
    if (path == "/ok") return page("<title>OK</title>");
    if (path == "/r301") return moved(301, "/ok");
    if (path == "/r302") return moved(302, "/ok");
    // The 308 target lives on the second server, so following it changes host. Its final URL is
    // recorded as `other_`'s address.
    if (path == "/r308") return moved(308, other_.URL("/moved"));
    if (path == "/404") return HttpReply{.status = 404};
    if (path == "/410") return HttpReply{.status = 410};
    if (path == "/500") return HttpReply{.status = 500};
    // The three-second delay is far above the 300 ms timeout used in the first test, where this
    // bookmark is expected to count as gone.
    if (path == "/slow") return HttpReply{.status = 200, .delay = 3s};
    // Every `/wait/` path takes 300 ms, which keeps checks running long enough for the Ctrl-C test
    // to interrupt them.
    if (path.starts_with("/wait/")) return HttpReply{.status = 200, .delay = 300ms};
    // The connection is reset instead of answered, which the check reports as an error rather than
    // gone.
    if (path == "/reset") return HttpReply{.kind = HttpReply::Kind::kReset};
    if (path == "/full") {
      // The title holds an HTML entity and a UTF-8 encoded character, and is expected to come back
      // as "Café & Bar".
      return page("<title>Caf\xc3\xa9 &amp; Bar</title><meta name=\"description\" content=\"Good coffee\">");
    }
    if (path == "/og") return page("<meta property=\"og:title\" content=\"Only OG\">");
    // The same character as a single ISO-8859-1 byte; the expected name "Café" shows the declared
    // charset is honoured.
    if (path == "/latin1") return page("<title>Caf\xe9</title>", "text/html; charset=iso-8859-1");
    if (path == "/pdf") return page("%PDF", "application/pdf");
    return HttpReply{.status = 404};
  }

  // Every run gets the executable and the fixture's `--db` in front, and an environment rooted in
  // the temporary directory.
  ProcessResult sorvane(std::vector<std::string> args) const {
    args.insert(args.begin(), {executable(), "--db", db_});
    return testing::RunProcess(args, testing::TerminalEnvironment(dir_.Path(), dir_.Path()));
  }

  // The payload of a JSON reply.
  static json payload(const ProcessResult& run) {
    // Parsing with exceptions off yields a discarded value on bad output instead of throwing. The
    // inner payload is a JSON string that is parsed a second time.
    const auto reply = json::parse(run.out, nullptr, false);
    if (reply.is_discarded() || !reply.contains("payload")) {
      ADD_FAILURE() << run.out << run.err;
      // The failure is recorded, and an empty object is returned so the caller's expectations fail
      // instead of the parse aborting the test.
      return json::object();
    }
    return json::parse(reply["payload"].get<std::string>());
  }

  // Adds a bookmark and gives its ID.
  std::string add(const std::string& url, std::vector<std::string> flags = {}) {
    std::vector<std::string> args{"--formatter", "json", "add", "book", url};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto run = sorvane(args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The ID is taken from the first entry of the reply's `books` array.
    return payload(run)["books"][0]["id"].get<std::string>();
  }

  json book(const std::string& id) { return payload(sorvane({"--formatter", "json", "get", "all", id}))["books"][0]; }

  // Gathers the IDs listed under one health filter into a set, so listing order does not matter.
  std::set<std::string> withHealth(const std::string& health) {
    std::set<std::string> ids;
    const json listed = payload(sorvane({"--formatter", "json", "list", "all", "--health", health}));
    for (const auto& b : listed["books"]) ids.insert(b["id"].get<std::string>());
    return ids;
  }

  testing::TempDir dir_;
  // Relies on `dir_` being declared, and so constructed, before `db_`.
  std::string db_ = dir_.File("bookmarks.db");
  HttpServer site_;
  HttpServer other_;
};

TEST_F(CheckCommandTest, RecordsEveryOutcomeAndListsByIt) {
  std::map<std::string, std::string> ids;
  // Nine HTTP URLs, one per outcome; with the twin below they make the ten checked bookmarks. The
  // ftp and mailto entries are skipped, and the folder is not counted at all.
  for (const std::string path : {"/ok", "/r301", "/r302", "/r308", "/404", "/410", "/500", "/slow", "/reset"}) {
    ids[path] = add(site_.URL(path));
  }
  ids["twin"] = add(site_.URL("/ok"), {"--name", "same URL"});
  ids["ftp"] = add("ftp://127.0.0.2/file");
  ids["mail"] = add("mailto:someone@example.invalid");
  ASSERT_EQ(sorvane({"add", "folder", "Folder"}).status, 0);

  // The 300 ms timeout turns `/slow` into a gone result: ok 2, redirected 3, gone 4, errors 1.
  const auto run = sorvane({"--formatter", "json", "check", "--timeout", "300ms"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto report = payload(run);
  EXPECT_EQ(report["checked"], 10);
  EXPECT_EQ(report["ok"], 2);
  EXPECT_EQ(report["redirected"], 3);
  EXPECT_EQ(report["gone"], 4);
  EXPECT_EQ(report["errors"], 1);
  EXPECT_EQ(report["skipped"], 2);
  EXPECT_EQ(report["fixed"], 0);
  EXPECT_EQ(report["stopped"], false);
  std::set<std::string> problems;
  for (const auto& p : report["problems"])
    problems.insert(p["id"].get<std::string>() + " " + p["outcome"].get<std::string>());
  // Only gone and error outcomes are listed as problems; redirected bookmarks are not.
  EXPECT_EQ(problems, (std::set<std::string>{ids["/404"] + " gone", ids["/410"] + " gone", ids["/500"] + " gone",
                                             ids["/slow"] + " gone", ids["/reset"] + " error"}));
  // Each URL is asked once, however many bookmarks share it.
  int asked_ok = 0;
  // `/r308` ends on the other server, so only the 301 and 302 redirects add to this count.
  for (const auto& request : site_.Requests()) asked_ok += request.path == "/ok" ? 1 : 0;
  EXPECT_EQ(asked_ok, 3) << "the two bookmarks, and the two redirects that end there";

  // For each health value, the exact set of bookmark IDs that listing by it must return.
  const struct {
    std::string health;
    std::set<std::string> want;
  } cases[] = {
      {"ok", {ids["/ok"], ids["twin"]}},
      {"redirected", {ids["/r301"], ids["/r302"], ids["/r308"]}},
      {"gone", {ids["/404"], ids["/410"], ids["/500"], ids["/slow"]}},
      {"error", {ids["/reset"]}},
      {"unchecked", {ids["ftp"], ids["mail"]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.health);
    EXPECT_EQ(withHealth(c.health), c.want);
  }
  // QuerySQL joins columns with "|". The stored status is the final answer's 200 after the
  // redirect, together with the URL it ended on.
  EXPECT_EQ(QuerySQL(db_, "SELECT status, final_url FROM link_checks WHERE bookmark_id = '" + ids["/r308"] + "'"),
            std::vector<std::string>{"200|" + other_.URL("/moved")});

  // Checked within the hour: nothing is asked again.
  const auto again = payload(sorvane({"--formatter", "json", "check", "--older-than", "1h"}));
  EXPECT_EQ(again["checked"], 0);
  EXPECT_EQ(again["skipped"], 2);

  // A new URL has no check yet; a removed bookmark takes its check along.
  ASSERT_EQ(sorvane({"update", "book", "--url", site_.URL("/410"), ids["/ok"]}).status, 0);
  EXPECT_TRUE(withHealth("unchecked").contains(ids["/ok"]));
  ASSERT_EQ(sorvane({"remove", "book", ids["/404"]}).status, 0);
  EXPECT_EQ(QuerySQL(db_, "SELECT COUNT(*) FROM link_checks WHERE bookmark_id = '" + ids["/404"] + "'"),
            std::vector<std::string>{"0"});

  // Without `--formatter json` the report is plain text, with a skipped line and a timing line.
  const auto pretty = sorvane({"check", "--older-than", "1h"});
  EXPECT_EQ(pretty.status, 0);
  EXPECT_NE(pretty.out.find("Skipped"), std::string::npos) << pretty.out;
  EXPECT_NE(pretty.out.find("Checked in "), std::string::npos) << pretty.out;
}

// With `--fix-redirects`, only the 301 and 308 bookmarks get their final URL written back, giving
// fixed = 2. Those then read as ok, while the 302 bookmark keeps its URL and stays redirected.
TEST_F(CheckCommandTest, FixRedirectsRewritesOnlyPermanentMoves) {
  const std::string r301 = add(site_.URL("/r301"));
  const std::string r302 = add(site_.URL("/r302"));
  const std::string r308 = add(site_.URL("/r308"));
  const auto run = sorvane({"--formatter", "json", "check", "--fix-redirects"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(payload(run)["fixed"], 2);
  EXPECT_EQ(book(r301)["url"], site_.URL("/ok"));
  EXPECT_EQ(book(r302)["url"], site_.URL("/r302"));
  EXPECT_EQ(book(r308)["url"], other_.URL("/moved"));
  EXPECT_EQ(withHealth("ok"), (std::set<std::string>{r301, r308}));
  EXPECT_EQ(withHealth("redirected"), (std::set<std::string>{r302}));
}

// The inner folder sits two levels below `folder`, so the check must include nested folders. The
// bookmark outside the tree is never asked for.
TEST_F(CheckCommandTest, FolderLimitsTheCheckToItsSubtree) {
  const auto folder =
      payload(sorvane({"--formatter", "json", "add", "folder", "Top"}))["books"][0]["id"].get<std::string>();
  // Kept as JSON here and converted to a string where it is passed as a flag.
  const auto inner =
      payload(sorvane({"--formatter", "json", "add", "folder", "--folder", folder, "Inner"}))["books"][0]["id"];
  const std::string deep = add(site_.URL("/ok"), {"--folder", inner.get<std::string>()});
  const std::string outside = add(site_.URL("/404"));
  const auto run = sorvane({"--formatter", "json", "check", "--folder", folder});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(payload(run)["checked"], 1);
  EXPECT_EQ(withHealth("ok"), std::set<std::string>{deep});
  EXPECT_EQ(withHealth("unchecked"), std::set<std::string>{outside});
}

// Each bad value must end the run with status 1 and an error starting with the expected message.
// The empty request log afterwards shows no bookmark was fetched, even though one exists.
TEST_F(CheckCommandTest, BadValuesAreRefusedBeforeAnythingIsChecked) {
  add(site_.URL("/ok"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"check", "--timeout", "soon"}, "invalid duration \"soon\": expected a number and a unit (ms, s, m, h, d, w)"},
      {{"check", "--older-than", "7x"}, "invalid duration \"7x\""},
      {{"check", "--concurrency", "0"}, "concurrency too small"},
      {{"check", "--timeout", "0s"}, "timeout too small"},
      {{"check", "--folder", "no-such-folder"}, "Folder not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"--formatter", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = sorvane(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(payload(run)["error"].get<std::string>().starts_with(c.message)) << run.out;
  }
  EXPECT_TRUE(site_.Requests().empty());
}

// A fetched title or description fills only fields not given by flag. `og:title` stands in when
// there is no `<title>`, and the description stays null when the page has none.
TEST_F(CheckCommandTest, FetchReadsTitleAndDescriptionWhereNotGiven) {
  const struct {
    std::string path;
    std::vector<std::string> flags;
    std::string name;  // empty: the URL
    json description;
  } cases[] = {
      {"/full", {}, "Café & Bar", "Good coffee"},
      {"/full", {"--name", "Mine"}, "Mine", "Good coffee"},
      {"/full", {"--description", "Given"}, "Café & Bar", "Given"},
      {"/og", {}, "Only OG", nullptr},
      {"/latin1", {}, "Café", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> args{"--formatter", "json", "add", "book", "--fetch", site_.URL(c.path)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto run = sorvane(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // A successful fetch prints no warning.
    EXPECT_EQ(run.err, "");
    const auto added = payload(run)["books"][0];
    EXPECT_EQ(added["name"], c.name);
    EXPECT_EQ(added["description"], c.description);
  }

  // A non-HTML page still adds the bookmark with its URL as the name, and the reason goes to
  // stderr as a warning.
  const auto pdf = sorvane({"--formatter", "json", "add", "book", "--fetch", site_.URL("/pdf")});
  EXPECT_EQ(pdf.status, 0);
  EXPECT_EQ(payload(pdf)["books"][0]["name"], site_.URL("/pdf"));
  EXPECT_EQ(pdf.err, "sorvane: warning: the page's title was not read: the page is not HTML but application/pdf\n");

  const std::string id = add(site_.URL("/og"), {"--name", "typed"});
  // Unlike `add` with `--name`, `update --fetch` replaces the typed name with the fetched title.
  const auto updated = sorvane({"--formatter", "json", "update", "book", "--fetch", id});
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(payload(updated)["books"][0]["name"], "Only OG");
  // Given together with `--url`, the fetch reads the new address, not the old one.
  const auto moved = sorvane({"--formatter", "json", "update", "book", "--fetch", "--url", site_.URL("/full"), id});
  EXPECT_EQ(payload(moved)["books"][0]["name"], "Café & Bar");
}

TEST_F(CheckCommandTest, CtrlCStopsAndKeepsWhatWasChecked) {
  // The rows written directly: forty runs of the program would take longer
  // than the test.
  ASSERT_EQ(sorvane({"list", "all"}).status, 0);
  std::string rows = "BEGIN;";
  for (int i = 0; i < 40; ++i) {
    // IDs run b0 to b39, each with its own `/wait/` URL and order key k100 to k139.
    rows += "INSERT INTO bookmarks(id, url, is_folder, name, \"order\") VALUES('b" + std::to_string(i) + "', '" +
            site_.URL("/wait/" + std::to_string(i)) + "', 0, 'wait', 'k" + std::to_string(100 + i) + "');";
  }
  // All forty inserts go in as one transaction.
  testing::ExecSQL(db_, rows + "COMMIT;");
  const std::string out = dir_.File("out.json");
  // The child is spawned directly, instead of through RunProcess, to get a pid that can be
  // signalled. stdout goes to a file to be read after exit, and stdin and stderr go to /dev/null.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{executable(), "--db", db_, "--formatter", "json", "check", "--concurrency", "2"};
  std::vector<char*> argv;
  // The pointers point into `args` and `env`, which must stay alive until `posix_spawn` returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto env_text = testing::TerminalEnvironment(dir_.Path(), dir_.Path());
  std::vector<std::string> env(env_text.begin(), env_text.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // `posix_spawn` does not search PATH, so `argv[0]` must be the executable's full path.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Stopped once a few answers are in: two at a time, 300 ms each.
  for (int i = 0; i < 200 && site_.Requests().size() < 6; ++i) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(100ms);
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The program must exit by itself with 130 (128 + SIGINT), not be killed by the signal.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // The output file is wrapped in a ProcessResult so that `payload` can read it.
  const auto report = payload(ProcessResult{0, testing::ReadFile(out), ""});
  EXPECT_EQ(report["stopped"], true);
  const int checked = report["checked"].get<int>();
  // Between 2 and 39 checks must be counted, and the stored rows must equal that count, so every
  // counted check was saved before stopping.
  EXPECT_GE(checked, 2);
  EXPECT_LT(checked, 40);
  EXPECT_EQ(QuerySQL(db_, "SELECT COUNT(*) FROM link_checks"), std::vector<std::string>{std::to_string(checked)});
}

}  // namespace
}  // namespace sorvane::cli
