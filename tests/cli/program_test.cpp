// The built executable, run as a user would: exit statuses, what reaches
// standard output and standard error, and the program name in errors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "support/temp_dir.hpp"

extern char** environ;

namespace sorvane::cli {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string executable() {
  const char* build = std::getenv("SORVANE_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/src/app/sorvane";
}

// Runs the executable with `args` (argument 0 first, as the program sees it),
// standard input from /dev/null, and collects both output streams.
Outcome spawn(const std::vector<std::string>& args) {
  Outcome outcome;
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const std::string path = executable();
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned == 0) {
    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    int open_streams = 2;
    while (open_streams > 0 && ::poll(fds.data(), fds.size(), 10000) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open_streams;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (spawned != 0) ADD_FAILURE() << "cannot start " << path;
  return outcome;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("SNAP_USER_COMMON"); }

  Outcome sorvane(std::vector<std::string> args) {
    args.insert(args.begin(), {executable(), "--db", db_});
    return spawn(args);
  }

  testing::TempDir dir_;
  std::string db_ = dir_.File("bookmarks.db");
};

TEST_F(ProgramTest, ParseErrorsGoToStandardErrorUnderTheProgramsName) {
  const Outcome none = spawn({"/any/where/sorvane"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(none.err.starts_with("sorvane: error: missing command: expected one of \"add\"")) << none.err;

  const Outcome renamed = spawn({"bookmarks-tool", "--formatter", "yaml", "version"});
  EXPECT_EQ(renamed.status, 1);
  EXPECT_EQ(renamed.err, "bookmarks-tool: error: --formatter: must be one of \"json\", \"pretty\" but got \"yaml\"\n");

  // Parse errors never follow --formatter.
  const Outcome json_parse = sorvane({"--formatter", "json", "list", "parent-names"});
  EXPECT_EQ(json_parse.status, 1);
  EXPECT_EQ(json_parse.out, "");
  EXPECT_EQ(json_parse.err, "sorvane: error: missing argument <id>\n");
}

TEST_F(ProgramTest, HelpGoesToStandardOutputWithStatusZero) {
  const Outcome help = spawn({executable(), "list", "tags", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: sorvane list tags [flags]\n\nList tags.\n")) << help.out;
}

TEST_F(ProgramTest, CommandResultsAndFailuresOnStandardOutput) {
  const Outcome added = sorvane({"--formatter", "json", "add", "book", "https://example.com"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.err, "");
  EXPECT_TRUE(added.out.starts_with(R"({"kind":"books","payload":")")) << added.out;
  EXPECT_TRUE(added.out.ends_with("\"}\n")) << added.out;

  const Outcome listed = sorvane({"list", "all"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("│ URL            │ https://example.com"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("│ Listed in "), std::string::npos) << listed.out;

  const Outcome missing = sorvane({"--formatter", "json", "get", "all", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.out, R"({"kind":"error","payload":"{\"error\":\"Bookmark or folder not found\"}"})");

  const Outcome pretty_missing = sorvane({"remove", "book", "nope"});
  EXPECT_EQ(pretty_missing.status, 1);
  EXPECT_NE(pretty_missing.out.find("│ Bookmark not found │"), std::string::npos) << pretty_missing.out;

  const Outcome version = spawn({executable(), "--formatter", "json", "version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "");
}

TEST_F(ProgramTest, TheTerminalInterfaceNeedsATerminal) {
  // Standard input is /dev/null and standard output a pipe: a clear error in
  // the chosen format, and not one escape byte.
  const Outcome json = sorvane({"--formatter", "json", "tui"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(
      json.out,
      R"({"kind":"error","payload":"{\"error\":\"error starting terminal interface: standard input and output must be a terminal\"}"})");

  const Outcome pretty = sorvane({"tui"});
  EXPECT_EQ(pretty.status, 1);
  EXPECT_NE(pretty.out.find("standard input and output must be a terminal"), std::string::npos) << pretty.out;
  EXPECT_EQ(pretty.out.find('\x1b'), std::string::npos) << pretty.out;
}

}  // namespace
}  // namespace sorvane::cli
