/*
 * Tests the program loop run by term::Run with EchoModel, whose screen shows the message count,
 * the last key or size and the sorted replies of commands. ProgramTest runs the loop on a thread
 * of the test against a pseudo-terminal and types keys into it. The process tests spawn a child
 * with PtyScreen::Spawn so that signals and size changes come from outside. Every check waits on
 * the rendered screen rather than on a fixed delay. TerminalTest checks that Start refuses pipes
 * without writing to the terminal.
 */
#include "term/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/pty_screen.hpp"

namespace sorvane::term {
namespace {

// Holds a command back until the test lets it go.
class Gate {
 public:
  // The flag is set under the lock before notifying, so a waiter cannot miss it between its check
  // and its wait.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and returns at once if Open already ran.
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

Cmd reply(std::string text) {
  // The text is moved into the closure, so the command owns it after reply returns. Running the
  // command yields the text as a std::string message.
  return [text = std::move(text)] { return Msg(text); };
}

// Shows how many messages arrived, the last key or size, and the texts that
// commands sent back; a ruler wider than any test screen shows the width.
// "q" quits, "c" runs a command, "b" a batch of two, "f" one that waits for
// the gate.
struct EchoModel {
  int messages = 0;
  std::string last;
  std::vector<std::string> replies;
  // Every copy that Update makes shares this one Gate through the pointer, so opening model_.gate
  // in the fixture releases an "f" command started from any later model.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  Cmd Init() const { return {}; }

  // Works on a copy and counts every message. Keys, sizes and string replies each set a different
  // field, and only keys produce commands.
  std::pair<EchoModel, Cmd> Update(const Msg& msg) const {
    EchoModel next = *this;
    ++next.messages;
    Cmd cmd;
    if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
      next.last = "key=" + key->Key + " runes=" + key->Runes + (key->Paste ? " paste" : "");
      if (key->Key == "q") cmd = Quit();
      if (key->Key == "c") cmd = reply("done");
      // The empty Cmd in the middle checks that a batch skips an empty entry. The two replies may
      // arrive in either order.
      if (key->Key == "b") cmd = Batch({reply("one"), Cmd(), reply("two")});
      if (key->Key == "f")
        cmd = [gate = gate] {
          gate->Wait();
          return Msg(std::string("late"));
        };
    } else if (const auto* size = std::any_cast<WindowSizeMsg>(&msg)) {
      next.last = "size " + std::to_string(size->Width) + "x" + std::to_string(size->Height);
    } else if (const auto* text = std::any_cast<std::string>(&msg)) {
      next.replies.push_back(*text);
      // Sorting makes the shown replies independent of the order in which concurrent commands
      // finish, giving "done one two" after "c" and "b".
      std::sort(next.replies.begin(), next.replies.end());
    }
    return {std::move(next), std::move(cmd)};
  }

  std::string View() const {
    std::string replied = "replies";
    for (const std::string& text : replies) replied += " " + text;
    return "messages " + std::to_string(messages) + "\n" + last + "\n" + replied + "\n" + std::string(100, '#');
  }
};

bool Shows(const testing::VtScreen& screen, int messages, std::string_view last) {
  // Only the first two screen lines are compared, so the replies and the ruler do not affect the
  // match.
  return screen.Line(0) == "messages " + std::to_string(messages) && screen.Line(1) == last;
}

// Checks that the terminal is as it was before the program: the shell's
// screen back, the cursor shown, bracketed paste off and the same modes.
void ExpectRestored(testing::PtyScreen& pty, const termios& before) {
  EXPECT_TRUE(pty.WaitFor([](const testing::VtScreen& screen) {
    return !screen.AltScreen() && screen.CursorVisible() && screen.Line(0) == "shell$ before";
  })) << pty.Screen().Text();
  const std::string& output = pty.Output();
  // The search for the disable sequence starts at the last enable, so paste mode left on after
  // being switched back on would fail the check.
  EXPECT_NE(output.find("\x1b[?2004l", output.rfind("\x1b[?2004h")), std::string::npos);
  EXPECT_TRUE(testing::SameModes(pty.Modes(), before));
}

void ShellPrints(testing::PtyScreen& pty) {
  const std::string_view text = "shell$ before\r\n";
  // Writing to the slave end stands in for a shell prompt printed before the program starts, and
  // gives ExpectRestored a line to find on the restored screen.
  ASSERT_EQ(::write(pty.Slave(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(pty.WaitForText("shell$ before"));
}

// The loop on a thread of the test, on a 40x10 pseudo-terminal.
class ProgramTest : public ::testing::Test {
 protected:
  // Opens the gate first so that a waiting "f" command can end. If the loop is still running it
  // types "q" and waits for the end, so that join cannot block forever.
  ~ProgramTest() override {
    model_.gate->Open();
    if (!loop_.joinable()) return;
    if (!done_) {
      pty_.Type("q");
      WaitForEnd();
    }
    loop_.join();
  }

  void StartLoop() {
    // The options are captured by value. result_ and done_ are written on the loop thread, and the
    // test reads them only after done_ turns true or after join.
    loop_ = std::thread([this, options = pty_.Options()] {
      result_ = term::Run(model_, options);
      done_ = true;
    });
    // The first message is the initial size. Seeing "size 40x10" with a count of 1 means the loop
    // is drawing and ready for keys.
    ASSERT_TRUE(pty_.WaitFor([](const testing::VtScreen& screen) { return Shows(screen, 1, "size 40x10"); }))
        << pty_.Screen().Text();
  }

  bool WaitForEnd() {
    return pty_.WaitFor([&](const testing::VtScreen&) { return done_.load(); });
  }

  testing::PtyScreen pty_{40, 10};
  EchoModel model_;
  std::thread loop_;
  std::atomic<bool> done_{false};
  std::optional<errors::Result<EchoModel>> result_;
};

TEST_F(ProgramTest, BytesBecomeKeys) {
  StartLoop();
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
    // The number of messages each case adds. "two keys in one read" adds 2, and only its last key
    // shows.
    int messages = 1;
  };
  const Case cases[] = {
      {"up", "\x1b[A", "key=up runes="},
      {"down", "\x1b[B", "key=down runes="},
      {"right", "\x1b[C", "key=right runes="},
      {"left", "\x1b[D", "key=left runes="},
      {"ctrl+up", "\x1b[1;5A", "key=ctrl+up runes="},
      {"ctrl+down", "\x1b[1;5B", "key=ctrl+down runes="},
      {"enter", "\r", "key=enter runes="},
      {"backspace", "\x7f", "key=backspace runes="},
      {"ctrl+c", "\x03", "key=ctrl+c runes="},
      {"a lone escape, after the wait", "\x1b", "key=esc runes="},
      {"capital letter", "T", "key=T runes=T"},
      {"question mark", "?", "key=? runes=?"},
      {"two-byte character", "é", "key=é runes=é"},
      {"wide character", "日", "key=日 runes=日"},
      {"paste", "\x1b[200~q\x1b[A\x1b[201~", "key=paste runes=q[A paste"},
      {"two keys in one read", "\x1b[A\x1b[B", "key=down runes=", 2},
  };
  // Starts at 1 for the initial size message.
  int messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pty_.Type(c.bytes);
    messages += c.messages;
    ASSERT_TRUE(pty_.WaitFor([&](const testing::VtScreen& screen) { return Shows(screen, messages, c.want); }))
        << pty_.Screen().Text();
  }

  pty_.Type("q");
  ASSERT_TRUE(WaitForEnd());
  loop_.join();
  ASSERT_TRUE(result_.has_value() && result_->has_value());
  // The "q" itself is one more message, so the final model counts it too.
  EXPECT_EQ((*result_)->messages, messages + 1);
  EXPECT_EQ((*result_)->last, "key=q runes=q");
}

TEST_F(ProgramTest, CommandResultsComeBackAsMessages) {
  StartLoop();
  pty_.Type("c");
  EXPECT_TRUE(pty_.WaitFor([](const testing::VtScreen& screen) { return screen.Line(2) == "replies done"; }))
      << pty_.Screen().Text();
  pty_.Type("b");
  EXPECT_TRUE(pty_.WaitFor([](const testing::VtScreen& screen) { return screen.Line(2) == "replies done one two"; }))
      << pty_.Screen().Text();
}

TEST_F(ProgramTest, ACommandStillRunningDoesNotHoldUpTheEnd) {
  StartLoop();
  pty_.Type("f");
  // "q" is typed while the "f" command still waits on the gate, so the loop must end without that
  // command's result.
  pty_.Type("q");
  ASSERT_TRUE(WaitForEnd());
  loop_.join();
  // Its result now goes to a program that has ended.
  model_.gate->Open();
  ASSERT_TRUE(result_.has_value() && result_->has_value());
  EXPECT_TRUE((*result_)->replies.empty());
}

TEST_F(ProgramTest, TheTerminalIsPutBackAfterQuit) {
  ShellPrints(pty_);
  const termios before = pty_.Modes();
  StartLoop();
  // Checked right after StartLoop, which has already seen the first frame drawn.
  EXPECT_TRUE(pty_.Screen().AltScreen());
  EXPECT_FALSE(pty_.Screen().CursorVisible());
  const termios running = pty_.Modes();
  // Canonical input, echo and signal generation must all be off while the program runs, so keys
  // such as ctrl+c arrive as bytes.
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0U);
  pty_.Type("q");
  ASSERT_TRUE(WaitForEnd());
  ExpectRestored(pty_, before);
}

// In a child process of its own, as a shell starts the program: the signals
// come from outside.
int RunEchoModel() {
  ProgramOptions options;
  options.term = "xterm-256color";
  // The child's exit status: 0 when Run returns a model, 1 on error.
  return Run(EchoModel{}, options) ? 0 : 1;
}

TEST(ProgramProcessTest, AnEndingSignalPutsTheTerminalBack) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    testing::PtyScreen pty(40, 10);
    ShellPrints(pty);
    const termios before = pty.Modes();
    const pid_t child = pty.Spawn(RunEchoModel);
    ASSERT_TRUE(pty.WaitFor([](const testing::VtScreen& screen) {
      return screen.AltScreen() && Shows(screen, 1, "size 40x10");
    })) << pty.Screen().Text();
    ::kill(child, signal);
    const std::optional<int> status = pty.WaitExit();
    ASSERT_TRUE(status.has_value());
    // The child must die from the very signal it was sent, after putting the terminal back, rather
    // than exit normally.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    ExpectRestored(pty, before);
  }
}

TEST(ProgramProcessTest, TheKernelsSizeChangeReachesTheProgram) {
  testing::PtyScreen pty(40, 10);
  pty.Spawn(RunEchoModel);
  ASSERT_TRUE(pty.WaitFor([](const testing::VtScreen& screen) { return Shows(screen, 1, "size 40x10"); }))
      << pty.Screen().Text();
  // Resizing the pty makes the kernel notify the child. The second message must show the new size,
  // and the ruler must be cut to the new 30 columns.
  pty.Resize(30, 8);
  EXPECT_TRUE(pty.WaitFor([](const testing::VtScreen& screen) {
    return Shows(screen, 2, "size 30x8") && screen.Line(3) == std::string(30, '#');
  })) << pty.Screen().Text();
  pty.Type("q");
  const std::optional<int> status = pty.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(TerminalTest, StartNeedsATerminal) {
  testing::PtyScreen pty(40, 10);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  const termios before = pty.Modes();
  struct Case {
    const char* name;
    int input_fd;
    int output_fd;
  };
  // Each case pairs one pipe end with the pty slave, so exactly one of the two descriptors fails
  // the terminal check.
  const Case cases[] = {{"input from a pipe", pipe_fds[0], pty.Slave()},
                        {"output to a pipe", pty.Slave(), pipe_fds[1]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options = pty.Options();
    options.input_fd = c.input_fd;
    options.output_fd = c.output_fd;
    Terminal terminal(options);
    const auto started = terminal.Start();
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().Is(ErrNotATerminal));
    EXPECT_EQ(started.error().Message(),
              "error starting terminal interface: standard input and output must be a terminal");
    char byte = 0;
    // The pipe's read end is non-blocking, so -1 shows Start consumed nothing from it. An empty
    // Pump shows nothing was written to the pty.
    EXPECT_EQ(::read(pipe_fds[0], &byte, 1), -1);
    EXPECT_EQ(pty.Pump(), "");
    EXPECT_TRUE(testing::SameModes(pty.Modes(), before));
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace sorvane::term
