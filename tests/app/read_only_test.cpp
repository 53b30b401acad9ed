// A database this user may not write, run as an unprivileged user (root
// writes anything): reads work and leave nothing beside the file, writes
// say which file or folder and why, and what an earlier reader left behind
// never locks out a writer who may write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::app {
namespace {

namespace fs = std::filesystem;

using testing::executable;

constexpr uid_t kNobody = 65534;

// What a database leaves beside it once no program has it open: the file
// writers take turns on stays.
const std::set<std::string> kFiles = {"bookmarks.db", "bookmarks.db-lock"};

// The names in a folder.
std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class ReadOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the cases switch to an unprivileged user, which needs root";
    fs::create_directory(data_);
    // The whole folder is the user's own, as a home is.
    fs::permissions(home_.Path(), fs::perms(0755));
    ASSERT_EQ(::chown(home_.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(data_.c_str(), kNobody, kNobody), 0);
    const auto made = As(kNobody, {"add", "book", "https://example.com", "--name", "kept"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    ASSERT_EQ(listing(data_), kFiles);
  }

  // Runs the executable on the database as `uid` (root when 0).
  testing::ProcessResult As(uid_t uid, std::vector<std::string> args) {
    args.insert(args.begin(), {executable(), "--db", db_, "--formatter", "json"});
    if (uid != 0) {
      const std::string id = std::to_string(uid);
      args.insert(args.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    return testing::RunProcess(args, env_);
  }

  static std::string ErrorText(const testing::ProcessResult& run) {
    const auto envelope = nlohmann::json::parse(run.out, nullptr, false);
    if (!envelope.is_object() || envelope.value("kind", "") != "error") {
      ADD_FAILURE() << "no error reply: " << run.out << run.err;
      return "";
    }
    return nlohmann::json::parse(envelope.value("payload", ""), nullptr, false).value("error", "");
  }

  // Names of the bookmarks a listing as `uid` finds; fails the test when it fails.
  std::vector<std::string> Names(uid_t uid) {
    const auto run = As(uid, {"list", "all"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> names;
    const auto envelope = nlohmann::json::parse(run.out, nullptr, false);
    if (!envelope.is_object()) return names;
    const auto payload = nlohmann::json::parse(envelope.value("payload", ""), nullptr, false);
    if (!payload.is_object() || !payload.contains("books")) return names;
    for (const auto& book : payload["books"]) names.push_back(book["name"]);
    return names;
  }

  testing::TempDir home_;
  std::string data_ = home_.File("data");
  std::string db_ = data_ + "/bookmarks.db";
  std::vector<std::string> env_ = testing::TerminalEnvironment(home_.Path(), home_.Path());
};

TEST_F(ReadOnlyTest, AFileOrFolderThatCannotBeWrittenIsReadAndNamedOnWrite) {
  struct Case {
    std::string name;
    std::string file_mode, folder_mode;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"read-only file", "0444", "0755", "cannot write to " + db_ + ": Permission denied"},
      {"read-only folder", "0644", "0555",
       "cannot write to " + db_ + ": cannot make files in folder " + data_ + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(db_, fs::perms(std::stoi(c.file_mode, nullptr, 8)));
    fs::permissions(data_, fs::perms(std::stoi(c.folder_mode, nullptr, 8)));
    const std::string before = testing::ReadFile(db_);

    EXPECT_EQ(Names(kNobody), std::vector<std::string>{"kept"});
    // The ranked search reads through the index's functions of our own.
    const auto found = As(kNobody, {"search", "kept"});
    EXPECT_EQ(found.status, 0) << found.out << found.err;
    EXPECT_NE(found.out.find("kept"), std::string::npos) << found.out;
    EXPECT_EQ(listing(data_), kFiles) << "a reader left files beside it";
    const auto add = As(kNobody, {"add", "book", "https://example.org", "--name", "refused"});
    EXPECT_EQ(add.status, 1);
    EXPECT_NE(ErrorText(add).find(c.refusal), std::string::npos) << ErrorText(add);
    EXPECT_EQ(testing::ReadFile(db_), before);

    // Once it may write, it writes.
    fs::permissions(db_, fs::perms(0644));
    fs::permissions(data_, fs::perms(0755));
    const auto later = As(kNobody, {"add", "book", "https://example.org", "--name", c.name});
    EXPECT_EQ(later.status, 0) << later.out << later.err;
    ASSERT_EQ(testing::QuerySQL(db_, "DELETE FROM bookmarks WHERE name = '" + c.name + "' RETURNING name"),
              std::vector<std::string>{c.name});
  }
}

// An index made with the mode of a file that was read-only at the time, as
// an earlier reader left it, owned by someone else.
TEST_F(ReadOnlyTest, AnIndexLeftUnwritableByAnEarlierReaderDoesNotLockOutAWriter) {
  testing::WriteFile(db_ + "-shm", std::string(32768, '\0'));
  fs::permissions(db_ + "-shm", fs::perms(0444));
  const auto add = As(kNobody, {"add", "book", "https://example.org", "--name", "written"});
  EXPECT_EQ(add.status, 0) << add.out << add.err;
  EXPECT_EQ(Names(kNobody), (std::vector<std::string>{"kept", "written"}));
}

TEST_F(ReadOnlyTest, AReadOnlyMountIsReadAndNamedOnWrite) {
  const std::string mount = home_.File("mount");
  fs::create_directory(mount);
  if (testing::RunProcess({"mount", "--bind", data_, mount}).status != 0) GTEST_SKIP() << "no bind mounts here";
  const auto remounted = testing::RunProcess({"mount", "-o", "remount,bind,ro", mount});
  struct Unmount {
    std::string at;
    ~Unmount() { testing::RunProcess({"umount", "-l", at}); }
  } unmount{mount};
  if (remounted.status != 0) GTEST_SKIP() << "cannot remount read-only: " << remounted.err;

  db_ = mount + "/bookmarks.db";
  EXPECT_EQ(Names(0), std::vector<std::string>{"kept"});
  EXPECT_EQ(listing(mount), kFiles);
  const auto add = As(0, {"add", "book", "https://example.org"});
  EXPECT_EQ(add.status, 1);
  EXPECT_NE(ErrorText(add).find("cannot write to " + db_ + ": Read-only file system"), std::string::npos)
      << ErrorText(add);
}

}  // namespace
}  // namespace sorvane::app
