// The real executable in host mode, started the way a browser starts it:
// the manifest's path, then the extension's origin.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frame.hpp"

#include "core/sorvane.hpp"
#include "messaging/message.hpp"
#include "support/temp_dir.hpp"

namespace sorvane::messaging {
namespace {

struct Process {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs the executable with `args` after argv[0], `input` on standard input and
// the data folder in `data`; collects both output streams and the status.
Process runHost(const std::vector<std::string>& args, const std::string& input, const std::string& data) {
  // A host that exits before reading all of its input must not take the
  // test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::setenv("SNAP_USER_COMMON", data.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(SORVANE_EXECUTABLE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(SORVANE_EXECUTABLE, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread feeder([fd = in[1], &input] {
    (void)!::write(fd, input.data(), input.size());
    ::close(fd);
  });
  Process p;
  std::thread err_reader([&] { p.err = readAll(err[0]); });
  p.out = readAll(out[0]);
  err_reader.join();
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

std::string frame(const std::string& kind, const std::string& payload) {
  return testing::Frame(EncodeMessage(NativeMessage{kind, payload}));
}

TEST(HostProcess, ExitStatusesAndStreams) {
  testing::TempDir data;
  const std::string origin(CompanionIdentifiers()[1]);
  const std::string manifest = data.File("sorvane.json");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;  // exact, or the reply's kind when it starts with "kind:"
  };
  const std::vector<Case> cases = {
      {"reply", {manifest, origin}, frame("list-tags", "{}"), 0, "kind:tags"},
      {"error reply", {manifest, origin}, frame("update-book", R"({"id":"x"})"), 0, "kind:error"},
      {"identifier among other arguments",
       {"--db", std::string(CompanionIdentifiers()[0]), "list", "all"},
       frame("list-tags", "{}"),
       0,
       "kind:tags"},
      {"empty input", {manifest, origin}, "", 1, "Unexpected error: EOF"},
      {"unknown kind", {manifest, origin}, frame("ping", "{}"), 1, "Unexpected error: Unknown message kind: ping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Process p = runHost(c.args, c.input, data.Path());
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.err, "") << "standard error belongs to the browser";
    if (c.out.starts_with("kind:")) {
      sys::StringReader reader(p.out);
      auto reply = ReceiveMessage(reader);
      ASSERT_TRUE(reply) << p.out;
      EXPECT_EQ(reply->Kind, c.out.substr(5));
    } else {
      EXPECT_EQ(p.out, c.out);
    }
  }
}

// The operating system reads a path only up to a NUL: the host must refuse
// the path rather than open the file named by its first part.
TEST(HostProcess, ADatabasePathWithANulIsRefused) {
  testing::TempDir data;
  const std::string payload = R"({"includeBookmarks":true,"db":")" + data.File("a") + R"(\u0000b.db"})";
  const Process p = runHost({data.File("sorvane.json"), std::string(CompanionIdentifiers()[1])},
                            frame("list-books", payload), data.Path());
  EXPECT_EQ(p.status, 0);
  sys::StringReader reader(p.out);
  auto reply = ReceiveMessage(reader);
  ASSERT_TRUE(reply) << p.out;
  EXPECT_EQ(reply->Kind, "error");
  EXPECT_EQ(GetPayload<ErrorPayload>(*reply).value().Error,
            "error connecting to database while querying with database: error getting database location wile "
            "connecting to database: database path holds a NUL character");
  EXPECT_FALSE(testing::Exists(data.File("a")));
}

}  // namespace
}  // namespace sorvane::messaging
