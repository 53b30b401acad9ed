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

#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"

// posix_spawnp below gets the current environment, so variables the fixtures set reach the
// program.
extern char** environ;

namespace sorvane::cli {
namespace {

using testing::Outcome;

using testing::buildDir;
using testing::executable;

// Runs `program` (found on PATH when it has no slash) with `args` (argument
// 0 first, as the program sees it), standard input from /dev/null, and
// collects both output streams.
Outcome run(const std::string& program, const std::vector<std::string>& args) {
  // If either pipe cannot be made, this default Outcome is returned as it is.
  Outcome outcome;
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard input comes from /dev/null and the write ends become descriptors 1 and
  // 2.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child closes all four original descriptors after the dup2 copies, keeping only 1 and 2. A
  // stray write end left in the child would keep the parent's reads from reaching end of file.
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  // argv ends with a null pointer. Argument 0 is whatever args holds first, independent of
  // program, so a test can choose the name the program sees.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The p variant searches PATH when program has no slash.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent has closed its write ends, so each read end reports end of file once the child's
  // copies close.
  if (spawned == 0) {
    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    int open_streams = 2;
    // Both pipes are drained together, so a child filling one pipe while the parent waits on the
    // other cannot stall. The loop also ends if poll fails or reports nothing for 10 seconds.
    while (open_streams > 0 && ::poll(fds.data(), fds.size(), 10000) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        // poll ignores a descriptor of -1, which is how finished streams drop out.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          // End of file and a read error both mark the stream finished.
          fds[i].fd = -1;
          --open_streams;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, such as one ended by a signal, reports -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  // Reported after the pipes are closed, so no descriptor stays open when spawning fails.
  if (spawned != 0) ADD_FAILURE() << "cannot start " << program;
  return outcome;
}

// The built executable.
Outcome spawn(const std::vector<std::string>& args) { return run(executable(), args); }

// Gives each test a folder for SNAP_USER_COMMON and a database path inside it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("SNAP_USER_COMMON"); }

  Outcome sorvane(std::vector<std::string> args) {
    // Argument 0 is the executable's path, so messages carry its last element as the program name.
    args.insert(args.begin(), {executable(), "--db", db_});
    return spawn(args);
  }

  testing::TempDir dir_;
  std::string db_ = dir_.File("bookmarks.db");
};

TEST_F(ProgramTest, ParseErrorsGoToStandardErrorUnderTheProgramsName) {
  // Only argument 0 says /any/where; the program run is still the built one.
  const Outcome none = spawn({"/any/where/sorvane"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(none.err.starts_with("sorvane: error: missing command: expected one of \"add\"")) << none.err;

  // Another argument 0 is the name that appears in front of the error.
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

  // Failures of a parsed command reach output, not error. In JSON the envelope has no trailing
  // newline, unlike the success above.
  const Outcome missing = sorvane({"--formatter", "json", "get", "all", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.out, R"({"kind":"error","payload":"{\"error\":\"Bookmark or folder not found\"}"})");

  const Outcome pretty_missing = sorvane({"remove", "book", "nope"});
  EXPECT_EQ(pretty_missing.status, 1);
  // The not-found text depends on the command: get all names both kinds, remove book only
  // bookmarks.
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

TEST_F(ProgramTest, VersionFlagPrintsWhatTheVersionCommandPrints) {
  for (const std::string formatter : {"pretty", "json"}) {
    SCOPED_TRACE(formatter);
    const Outcome command = spawn({executable(), "--formatter", formatter, "version"});
    const Outcome flag = spawn({executable(), "--formatter", formatter, "--version"});
    EXPECT_EQ(flag.status, 0);
    EXPECT_EQ(flag.err, "");
    EXPECT_EQ(flag.out, command.out);
  }
  // SORVANE_VERSION is joined to the box edges at compile time, so it must expand to a string
  // literal.
  EXPECT_NE(spawn({executable(), "--version"}).out.find("│ " SORVANE_VERSION " │"), std::string::npos);
}

// Two bookmarks whose IDs share their first four characters, and a folder.
class ShortIDTest : public ProgramTest {
 protected:
  // The first two IDs share abcd and differ at the fifth character; the third starts with fedc and
  // goes to the folder.
  static constexpr const char* kAlpha = "abcd0000-0000-4000-8000-000000000001";
  static constexpr const char* kBeta = "abcd1111-0000-4000-8000-000000000002";
  static constexpr const char* kWork = "fedc0000-0000-4000-8000-000000000003";

  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_EQ(sorvane({"--formatter", "json", "add", "book", "https://a.example", "--name", "Alpha"}).status, 0);
    ASSERT_EQ(sorvane({"--formatter", "json", "add", "book", "https://b.example", "--name", "Beta"}).status, 0);
    ASSERT_EQ(sorvane({"--formatter", "json", "add", "folder", "Work"}).status, 0);
    // add makes up its own IDs, so they are replaced by name with the fixed ones. The third
    // statement shows the folder Work lives in the bookmarks table too.
    testing::ExecSQL(db_, std::string("UPDATE bookmarks SET id = '") + kAlpha + "' WHERE name = 'Alpha';" +
                              "UPDATE bookmarks SET id = '" + kBeta + "' WHERE name = 'Beta';" +
                              "UPDATE bookmarks SET id = '" + kWork + "' WHERE name = 'Work';");
  }

  // Returns only the output, the JSON envelope of the command.
  std::string json(std::vector<std::string> args) {
    args.insert(args.begin(), {"--formatter", "json"});
    return sorvane(std::move(args)).out;
  }
};

TEST_F(ShortIDTest, AUniquePrefixInEitherCaseStandsForTheWholeID) {
  const std::string alpha = json({"get", "all", kAlpha});
  ASSERT_NE(alpha.find(kAlpha), std::string::npos) << alpha;
  // A prefix matches in either case and may include a hyphen. Each must give exactly what the full
  // ID gives.
  for (const std::string prefix : {"abcd0", "ABCD0", "AbCd0000-0"}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(json({"get", "all", prefix}), alpha);
  }
  // Flags take them too, each among the items it may name.
  const Outcome ordered = sorvane({"--formatter", "json", "update", "book", "abcd1", "--before", "ABCD0"});
  EXPECT_EQ(ordered.status, 0) << ordered.out;
  const std::string listed = json({"list", "books"});
  EXPECT_LT(listed.find(kBeta), listed.find(kAlpha)) << listed;
  // FEDC matches only the folder, so Beta's parentId becomes the folder's full ID.
  const Outcome moved = sorvane({"--formatter", "json", "update", "book", "abcd1", "--folder", "FEDC"});
  EXPECT_EQ(moved.status, 0) << moved.out;
  EXPECT_NE(moved.out.find(std::string(R"(\"parentId\":\")") + kWork), std::string::npos) << moved.out;
}

TEST_F(ShortIDTest, AnAmbiguousPrefixListsTheItemsItMatches) {
  const Outcome as_json = sorvane({"--formatter", "json", "remove", "book", "ABCD"});
  EXPECT_EQ(as_json.status, 1);
  EXPECT_EQ(as_json.err, "");
  // Each match is listed as its full ID, two spaces and its name. In JSON the newlines and inner
  // quotes are escaped twice because the payload is itself a JSON string.
  EXPECT_EQ(as_json.out,
            std::string(R"({"kind":"error","payload":"{\"error\":\"ambiguous ID \\\"ABCD\\\" matches 2 items:)") +
                R"(\\n)" + kAlpha + R"(  Alpha\\n)" + kBeta + R"(  Beta\"}"})");

  const Outcome pretty = sorvane({"get", "all", "abcd"});
  EXPECT_EQ(pretty.status, 1);
  EXPECT_EQ(pretty.out,
            "╭─────────────────────────────────────────────╮\n"
            "│ ambiguous ID \"abcd\" matches 2 items:        │\n"
            "│ abcd0000-0000-4000-8000-000000000001  Alpha │\n"
            "│ abcd1111-0000-4000-8000-000000000002  Beta  │\n"
            "╰─────────────────────────────────────────────╯\n");
  // Nothing was removed.
  EXPECT_NE(json({"get", "all", kAlpha}).find(kAlpha), std::string::npos);
}

// Each command must fail with exactly the output of the same command given the ID nope, in both
// formatters. abc fails as unknown although it begins both bookmark IDs, while the four-character
// ABCD above was ambiguous. abcd0 names a bookmark, so where a folder is wanted it finds nothing.
TEST_F(ShortIDTest, PrefixesThatNameNothingFailAsAnUnknownIDDoes) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> unknown;
  } cases[] = {
      {{"get", "all", "abcd9"}, {"get", "all", "nope"}},
      {{"get", "all", "abc"}, {"get", "all", "nope"}},
      // Only bookmarks start with it; a folder is wanted.
      {{"remove", "folder", "abcd0"}, {"remove", "folder", "nope"}},
      {{"add", "book", "https://c.example", "--folder", "abcd0"},
       {"add", "book", "https://c.example", "--folder", "nope"}},
      // A whole ID goes on as it is: this one in capitals names nothing.
      {{"get", "all", "ABCD0000-0000-4000-8000-000000000001"}, {"get", "all", "nope"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    for (const std::string formatter : {"pretty", "json"}) {
      std::vector<std::string> args = c.args, unknown = c.unknown;
      args.insert(args.begin(), {"--formatter", formatter});
      unknown.insert(unknown.begin(), {"--formatter", formatter});
      const Outcome got = sorvane(args);
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.out, sorvane(unknown).out);
    }
  }
}

// bash runs the completion function on a made-up command line. $1 is the script, which is sourced
// and shifted away, so COMP_WORDS starts with the executable followed by the words. COMP_CWORD
// indexes the last word, the one being completed, and each reply is printed on its own line.
TEST_F(ShortIDTest, BashCompletionOffersTheIDs) {
  const std::string script = buildDir() + "/docs/sorvane.bash";
  const auto complete = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"bash", "-c",
                                 R"(source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _sorvane; )"
                                 R"(printf '%s\n' "${COMPREPLY[@]}")",
                                 "bash", script, executable()});
    return run("bash", words);
  };
  const Outcome all = complete({"--db", db_, "get", "all", ""});
  EXPECT_EQ(all.status, 0) << all.err;
  // An empty word offers all three IDs, the folder's included, in this order.
  EXPECT_EQ(all.out, std::string(kAlpha) + "\n" + kBeta + "\n" + kWork + "\n");
  // --db in its = form after the command is still used, and the typed prefix narrows the IDs to
  // Beta's.
  EXPECT_EQ(complete({"get", "all", "--db=" + db_, "abcd1"}).out, std::string(kBeta) + "\n");
  // After --folder, only the folder's ID is offered.
  EXPECT_EQ(complete({"--db", db_, "update", "book", "--folder", ""}).out, std::string(kWork) + "\n");
  // The allowed values of --order are filtered by the typed prefix, here without --db.
  EXPECT_EQ(complete({"list", "all", "--order", "m"}).out, "modified\nmanual\n");
  EXPECT_EQ(complete({"get", ""}).out, "all\n");
}

TEST_F(ProgramTest, InstallPutsTheManualAndCompletionsWhereShellsLook) {
  const std::string prefix = dir_.File("prefix");
  // Installs from the build folder into a prefix inside the test folder.
  const Outcome installed = run("cmake", {"cmake", "--install", buildDir(), "--prefix", prefix});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const struct {
    const char* path;
    const char* starts;
  } files[] = {
      {"share/man/man1/sorvane.1", ".TH SORVANE 1 "},
      {"share/bash-completion/completions/sorvane", "# bash completion for sorvane"},
      {"share/zsh/site-functions/_sorvane", "#compdef sorvane\n"},
      {"share/fish/vendor_completions.d/sorvane.fish", "# fish completion for sorvane"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    // Only the start of each file is checked, enough to tell the manual page and each shell's
    // script apart.
    EXPECT_TRUE(testing::ReadFile(prefix + "/" + file.path).starts_with(file.starts));
  }
  // The installed copy runs and prints the same version macro.
  const Outcome version = run(prefix + "/bin/sorvane", {"sorvane", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find(SORVANE_VERSION), std::string::npos);
}

// Each shell reads its script without a syntax error, when it is installed.
TEST(CompletionScriptTest, EachShellParsesItsScript) {
  const std::string docs = buildDir() + "/docs/";
  int checked = 0;
  for (const auto& [shell, file] : {std::pair{"bash", "sorvane.bash"}, {"zsh", "_sorvane"}, {"fish", "sorvane.fish"}}) {
    // command -v in sh tells whether the shell exists; shells not found are passed over.
    if (run("sh", {"sh", "-c", std::string("command -v ") + shell}).status != 0) continue;
    SCOPED_TRACE(shell);
    // -n makes the shell read the script for syntax without running it.
    const Outcome parsed = run(shell, {shell, "-n", docs + file});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    ++checked;
  }
  // With none of the three shells present, the test is skipped rather than passing with nothing
  // checked.
  if (checked == 0) GTEST_SKIP() << "no shell to check with";
}

}  // namespace
}  // namespace sorvane::cli
