// Undo as the real executable does it: a folder removed by one command and
// given back by the next, the same rows to the byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::cli {
namespace {

using testing::ProcessResult;
using testing::QuerySQL;

using testing::executable;

// Every test runs the executable against one database file inside its own temporary folder, which
// also serves as the programs' home.
class UndoProcessTest : public ::testing::Test {
 protected:
  ProcessResult sorvane(std::vector<std::string> args) const {
    args.insert(args.begin(), {executable(), "--db", db_});
    return testing::RunProcess(args, testing::TerminalEnvironment(dir_.Path(), dir_.Path()));
  }

  // The payload of a JSON reply.
  static nlohmann::json payload(const ProcessResult& run) {
    // Bad JSON becomes a discarded value rather than an exception. The payload, itself a JSON
    // string, is then parsed a second time.
    const auto reply = nlohmann::json::parse(run.out, nullptr, false);
    if (reply.is_discarded() || !reply.contains("payload")) {
      ADD_FAILURE() << run.out << run.err;
      return {};
    }
    return nlohmann::json::parse(reply["payload"].get<std::string>());
  }

  std::string addFolder(const std::string& name, const std::string& parent = "") {
    std::vector<std::string> args{"--formatter", "json", "add", "folder", name};
    // --folder is passed only for a non-empty parent, so the default makes a top-level folder.
    if (!parent.empty()) args.insert(args.end(), {"--folder", parent});
    // The new folder's id is read from the first book in the reply.
    return payload(sorvane(args))["books"][0]["id"].get<std::string>();
  }

  // Every row of the user's tables, every value quoted as SQL writes it.
  std::string tables() const {
    std::string out;
    // SQL quote() keeps NULL, empty text and numbers apart, and each ORDER BY fixes the row order,
    // so equal strings mean equal rows. The -- line closes each table so rows cannot move between
    // tables unseen.
    for (const char* sql : {
             R"(SELECT quote("id"), quote("parent_id"), quote("is_folder"), quote("name"), quote("url"),
                       quote("description"), quote("modified"), quote("order") FROM "bookmarks" ORDER BY "id")",
             R"(SELECT quote("tag"), quote("modified") FROM "tags" ORDER BY "tag")",
             R"(SELECT quote("bookmark_id"), quote("tag"), quote("modified") FROM "bookmarks_tags"
                ORDER BY "bookmark_id", "tag")",
         }) {
      for (const auto& row : QuerySQL(db_, sql)) out += row + "\n";
      out += "--\n";
    }
    return out;
  }

  testing::TempDir dir_;
  std::string db_ = dir_.File("bookmarks.db");
};

TEST_F(UndoProcessTest, RemoveFolderThenUndoGivesBackTheSameRows) {
  // Media holds a tagged bookmark and a subfolder of 300 imported ones,
  // one tag of which nothing outside Media carries.
  const std::string media = addFolder("Media");
  ASSERT_EQ(sorvane({"add", "book", "https://kept.example", "--folder", media, "--tag", "shared,only"}).status, 0);
  ASSERT_EQ(sorvane({"add", "book", "https://outside.example", "--tag", "shared"}).status, 0);
  // A bookmark HTML file with one folder, Films, holding 300 links, each with its own date and the
  // tag film.
  std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Films</H3>\n<DL><p>\n";
  for (int i = 0; i < 300; ++i) {
    file += "<DT><A HREF=\"https://film.example/" + std::to_string(i) + "\" ADD_DATE=\"" +
            std::to_string(1600000000 + i) + "\" TAGS=\"film\">Film " + std::to_string(i) + "</A>\n";
  }
  file += "</DL><p>\n</DL><p>\n";
  testing::WriteFile(dir_.File("films.html"), file);
  // Media now holds the kept bookmark, Films and its 300 links: 302 items, the count the undo
  // messages report.
  ASSERT_EQ(sorvane({"import", dir_.File("films.html"), "--folder", media}).status, 0);
  const std::string before = tables();

  const ProcessResult removed = sorvane({"remove", "folder", media});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  // Makes sure the removal changed the rows, so the equality after undo is not trivially true.
  ASSERT_NE(tables(), before);

  const ProcessResult undone = sorvane({"undo"});
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  EXPECT_NE(undone.out.find("Restored folder Media and 302 items"), std::string::npos) << undone.out;
  EXPECT_EQ(tables(), before);

  // The listing is newest first: the folder removal, now marked undone, then the import.
  const auto listed = payload(sorvane({"--formatter", "json", "undo", "--list", "--first", "2"}));
  ASSERT_EQ(listed["changes"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["changes"][0]["kind"], "remove-folder");
  EXPECT_EQ(listed["changes"][0]["summary"], "Removed folder Media and 302 items");
  EXPECT_EQ(listed["changes"][0]["undone"], true);
  EXPECT_EQ(listed["changes"][1]["kind"], "import");
  EXPECT_EQ(listed["changes"][1]["undone"], false);

  // A second undo passes over the change already undone and reverts the import, removing the 300
  // links and Films.
  const auto next = payload(sorvane({"--formatter", "json", "undo"}));
  EXPECT_EQ(next["summary"], "Removed 300 bookmarks and 1 folder imported from " + dir_.File("films.html"));
  EXPECT_EQ(next["change"]["kind"], "import");
  // Left are Media, the kept bookmark and the outside one.
  EXPECT_EQ(QuerySQL(db_, R"(SELECT COUNT(*) FROM "bookmarks")"), std::vector<std::string>{"3"});

  // These three undo the two bookmark adds and the folder add, the earliest changes.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sorvane({"undo"}).status, 0);
  const ProcessResult nothing = sorvane({"--formatter", "json", "undo"});
  EXPECT_EQ(nothing.status, 1);
  // With nothing left, the error comes as exit status 1 and a JSON reply whose payload is itself
  // an encoded JSON object.
  EXPECT_EQ(nothing.out, R"({"kind":"error","payload":"{\"error\":\"Nothing to undo\"}"})");
}

}  // namespace
}  // namespace sorvane::cli
