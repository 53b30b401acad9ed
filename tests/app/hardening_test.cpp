// The built executable on damaged or hostile input: every run ends, under a
// time limit, with a clear answer, and a refused write leaves the file as it
// was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::app {
namespace {

using testing::executable;

// The status `timeout` gives a run it had to end.
constexpr int kTimedOut = 124;

class HardeningTest : public ::testing::Test {
 protected:
  // Runs the executable in JSON mode, ended after 20 seconds at the latest.
  testing::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "20", executable(), "--formatter", "json"});
    return testing::RunProcess(args, env_);
  }
  // Run on the test's database.
  testing::ProcessResult Sorvane(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db_});
    return Run(std::move(args));
  }

  // The text of a JSON error reply; empty (and a failure) for anything else.
  static std::string ErrorText(const testing::ProcessResult& run) {
    const auto envelope = nlohmann::json::parse(run.out, nullptr, false);
    if (!envelope.is_object() || envelope.value("kind", "") != "error") {
      ADD_FAILURE() << "no error reply: " << run.out << run.err;
      return "";
    }
    return nlohmann::json::parse(envelope.value("payload", ""), nullptr, false).value("error", "");
  }

  std::string Add(std::vector<std::string> args) {
    args.insert(args.begin(), "add");
    const auto run = Sorvane(args);
    const auto envelope = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (run.status != 0 || !envelope.is_object()) return "";
    return nlohmann::json::parse(envelope.value("payload", ""))["books"][0]["id"].get<std::string>();
  }

  testing::TempDir home_;
  std::string db_ = home_.File("bookmarks.db");
  std::vector<std::string> env_ = testing::TerminalEnvironment(home_.Path(), home_.Path());
};

// top ── middle ── mark, with top's parent link then pointed at middle by hand.
TEST_F(HardeningTest, AFolderThatIsItsOwnAncestorIsNamedAndNothingIsWritten) {
  const std::string top = Add({"folder", "Top"});
  const std::string middle = Add({"folder", "Middle", "--folder", top});
  const std::string mark = Add({"book", "https://example.com", "--name", "Mark", "--folder", middle, "--tag", "t"});
  const std::string other = Add({"folder", "Other"});
  ASSERT_FALSE(other.empty());
  testing::ExecSQL(db_, "UPDATE bookmarks SET parent_id = '" + middle + "' WHERE id = '" + top + "'");
  const std::string before = testing::DumpRows(db_);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string cycle = "folders form a cycle through ";
  const std::vector<Case> cases = {
      {{"list", "parent-names", mark},
       "error while querying with a transaction: error getting parent: " + cycle + middle},
      {{"list", "parent-names", top}, "error while querying with a transaction: error getting parent: " + cycle + top},
      {{"remove", "folder", top},
       "error while executing with a transaction: error getting folder and children while removing folder: " + cycle +
           top},
      {{"update", "folder", middle, "--folder", other},
       "error while querying with a transaction: parent ID validation failed while updating folder: " + cycle + middle},
      {{"update", "folder", top, "--folder", middle},
       "error while querying with a transaction: parent ID validation failed while updating folder: " + cycle + top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto run = Sorvane(c.args);
    ASSERT_NE(run.status, kTimedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ErrorText(run), c.error);
    EXPECT_EQ(testing::DumpRows(db_), before);
  }

  // A tree without the cycle is walked as before.
  testing::ExecSQL(db_, "UPDATE bookmarks SET parent_id = NULL WHERE id = '" + top + "'");
  EXPECT_EQ(Sorvane({"list", "parent-names", mark}).status, 0);
  EXPECT_EQ(Sorvane({"remove", "folder", top}).status, 0);
  EXPECT_EQ(testing::QuerySQL(db_, "SELECT id FROM bookmarks"), std::vector<std::string>{other});
}

TEST_F(HardeningTest, AConfiguredDatabasePathWithANulIsRefused) {
  std::filesystem::create_directory(home_.File(".sorvane"));
  testing::WriteFile(home_.File(".sorvane/sorvane.toml"), "db = \"" + home_.File("a") + "\\u0000b.db\"\n");
  const auto run = Run({"list", "all"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ErrorText(run),
            "error connecting to database while querying with database: error getting database location wile "
            "connecting to database: database path holds a NUL character");
  EXPECT_FALSE(testing::Exists(home_.File("a")));
}

// A configuration file that is there but cannot be read stops every
// command with the reason, also in a home whose folder name is the text of
// a missing file's error; nothing falls back to the default database.
TEST_F(HardeningTest, AnUnreadableConfigurationIsReportedNeverTakenForAMissingOne) {
  const std::string home = home_.File("no such file or directory");
  const std::string folder = home + "/.sorvane";
  const std::string path = folder + "/sorvane.toml";
  env_ = testing::TerminalEnvironment(home, home_.Path());
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { std::filesystem::create_directories(path); }, "read " + path + ": Is a directory"},
      {"a loop of links", [&] { std::filesystem::create_symlink("sorvane.toml", path); },
       "open " + path + ": Too many levels of symbolic links"},
  };
  const std::string loading = "error loading config while getting config: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(folder);
    c.make();

    const auto get = Run({"config", "db", "get"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(ErrorText(get), loading + c.reason);
    const auto set = Run({"config", "db", "set", home_.File("elsewhere.db")});
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(ErrorText(set), "error getting config while updating config: " + loading + c.reason);
    const auto list = Run({"list", "all"});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(ErrorText(list), "error getting config while listing bookmarks: " + loading + c.reason);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{path}) << "nothing written beside the configuration";
  }
}

// `config db set` killed at random moments of its run: the configuration is
// always the old file or the new one, never a torn one, and once a write
// runs to its end nothing is left beside it.
TEST_F(HardeningTest, AConfigurationWriteKilledAtAnyMomentLeavesOneWholeFile) {
  const std::string folder = home_.File(".sorvane");
  const std::string path = folder + "/sorvane.toml";
  // Long values, so that a write cut short would show.
  const auto value = [](int n) { return "/data/" + std::string(16384, static_cast<char>('a' + n % 26)) + ".db"; };
  const auto content = [&](int n) { return "db = \"" + value(n) + "\"\n"; };
  const auto start = [&](int n) {
    const std::vector<std::string> args = {executable(), "config", "db", "set", value(n)};
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& var : env_) envp.push_back(const_cast<char*>(var.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  };
  // Whether the run ended by the signal.
  const auto end = [](pid_t pid, bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status);
  };

  ASSERT_FALSE(end(start(0), false));
  // The kills are spread over the time one whole run takes.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_FALSE(end(start(1), false));
  const auto run_time =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
  ASSERT_EQ(testing::ReadFile(path), content(1));

  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::int64_t> delay(0, run_time.count());
  std::string current = content(1);
  int killed = 0;
  for (int n = 2; n < 102; ++n) {
    const pid_t pid = start(n);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    killed += end(pid, true) ? 1 : 0;
    const std::string now = testing::ReadFile(path);
    ASSERT_TRUE(now == current || now == content(n)) << "run " << n << " left " << now.size() << " bytes";
    current = now;
  }
  EXPECT_GT(killed, 0) << "every run ended before its kill";

  ASSERT_FALSE(end(start(0), false));
  EXPECT_EQ(testing::ReadFile(path), content(0));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"sorvane.toml"});
}

// A stored name may carry text direction controls: the pretty table shows
// them as it shows other control characters, JSON keeps them exactly.
TEST_F(HardeningTest, DirectionControlsInANameReorderNothingOnScreen) {
  const std::string name = "invoice \u202Egnp.exe\u202C \u2067x\u2069";
  ASSERT_FALSE(Add({"book", "https://example.com", "--name", name}).empty());

  const auto as_json = Sorvane({"list", "all"});
  const auto envelope = nlohmann::json::parse(as_json.out, nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << as_json.out;
  EXPECT_EQ(nlohmann::json::parse(envelope.value("payload", ""))["books"][0]["name"], name);

  auto args = std::vector<std::string>{"timeout", "20", executable(), "--db", db_, "list", "all"};
  const auto pretty = testing::RunProcess(args, env_);
  EXPECT_EQ(pretty.status, 0);
  EXPECT_NE(pretty.out.find("invoice \uFFFDgnp.exe\uFFFD \uFFFDx\uFFFD"), std::string::npos) << pretty.out;
  for (const std::string control : {"\u202E", "\u202C", "\u2067", "\u2069"}) {
    EXPECT_EQ(pretty.out.find(control), std::string::npos);
  }
}

// A database on a small file system of its own, filled to the last byte.
class FullDiskTest : public HardeningTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(disk_);
    const auto mounted = testing::RunProcess({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk_});
    if (mounted.status != 0) {
      GTEST_SKIP() << "no small tmpfs to fill: mount needs root and a system that allows it (" << mounted.err << ")";
    }
    mounted_ = true;
    db_ = disk_ + "/bookmarks.db";
  }
  void TearDown() override {
    if (mounted_) testing::RunProcess({"umount", "-l", disk_});
  }

  // Writes a file until the file system has no byte left.
  void Fill() {
    std::FILE* filler = std::fopen((disk_ + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    for (size_t size = 2048; size > 0; size /= 2) {
      while (std::fwrite(block.data(), 1, size, filler) == size && std::fflush(filler) == 0) {
      }
    }
    std::fclose(filler);
  }

  std::string disk_ = home_.File("disk");
  bool mounted_ = false;
};

TEST_F(FullDiskTest, WritesSayTheDiskIsFullAndChangeNothing) {
  const std::string id = Add({"book", "https://example.com", "--name", "Kept", "--tag", "t"});
  ASSERT_FALSE(id.empty());
  // The file to import lies beside the test, not on the full disk.
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = 0; i < 200; ++i) {
    html += "<DT><A HREF=\"https://example.net/" + std::to_string(i) + "\">Imported " + std::to_string(i) + "</A>\n";
    html += "<DD>" + std::string(200, 'd') + "\n";
  }
  html += "</DL><p>\n";
  const std::string import = home_.File("import.html");
  testing::WriteFile(import, html);
  Fill();
  const std::string before = testing::ReadFile(db_);
  const std::vector<std::vector<std::string>> writes = {
      {"add", "book", "https://example.org", "--description", std::string(3000, 'd')},
      {"update", "book", id, "--name", "Changed"},
      {"remove", "book", id},
      {"import", import},
  };
  for (const auto& args : writes) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto run = Sorvane(args);
    EXPECT_EQ(run.status, 1);
    const std::string error = ErrorText(run);
    EXPECT_NE(error.find("the disk is full: no space to write to " + db_), std::string::npos) << error;
    EXPECT_EQ(testing::ReadFile(db_), before);
  }
}

// No program has the file open, so the first reader must make the
// shared-memory index beside it, for which there is no room.
TEST_F(FullDiskTest, ReadsKeepWorking) {
  const std::string id = Add({"book", "https://example.com", "--name", "Kept kestrel", "--tag", "t"});
  ASSERT_FALSE(id.empty());
  Fill();
  const std::string before = testing::ReadFile(db_);
  const std::vector<std::vector<std::string>> reads = {{"list", "all"},
                                                       {"list", "books", "--no-folder", "--first", "20"},
                                                       {"query", "kestrel"},
                                                       {"list", "all", "--tag", "t"}};
  for (const auto& args : reads) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto run = Sorvane(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto envelope = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << run.out;
    const auto books = nlohmann::json::parse(envelope.value("payload", ""))["books"];
    ASSERT_EQ(books.size(), 1u) << run.out;
    EXPECT_EQ(books[0]["id"], id);
  }
  EXPECT_EQ(testing::ReadFile(db_), before);
  // A write still says the disk is full.
  EXPECT_NE(ErrorText(Sorvane({"remove", "book", id})).find("the disk is full"), std::string::npos);
}

}  // namespace
}  // namespace sorvane::app
