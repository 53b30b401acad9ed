#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace sorvane::testing {

// A child process run to its end: exit status (-1 when it did not exit
// normally) and what it wrote to standard output and standard error.
struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH), standard input from /dev/null, and
// waits for it. `env` is the whole environment ("NAME=value"); nullopt keeps
// this process's own.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::optional<std::vector<std::string>>& env = std::nullopt);

// The environment of a program under test in a terminal: HOME = `home`, PATH
// = `bin_first` then this process's PATH, TERM=xterm-256color, a UTF-8 locale
// (so that wide glyphs and "…" are drawn), and the sanitizer settings of this
// process if it has any. Nothing else leaks in.
std::vector<std::string> TerminalEnvironment(const std::string& home, const std::string& bin_first);

// Writes an executable shell script at `path` that appends its argument count
// and then each argument, one per line, to `log`: a stand-in for a program
// that must not really run (an URL opener).
void WriteRecorder(const std::string& path, const std::string& log);

// One capture of a pane: the text of every line (styles removed, trailing
// spaces trimmed), which lines show text that is both bold and underlined
// (how lists mark their selected row), and whether the program had ended.
struct Screen {
  std::vector<std::string> lines;
  std::vector<bool> bold_underlined;
  bool dead = false;

  // The lines joined with "\n".
  std::string Text() const;
  bool Contains(std::string_view text) const { return Find(text).has_value(); }
  // Index of the first line containing `text`.
  std::optional<size_t> Find(std::string_view text) const;
  // Index of the first line with bold and underlined text.
  std::optional<size_t> FirstBoldUnderlined() const;
};

// Which lines a capture holds.
enum class Lines { kVisible, kWithHistory };

struct TmuxSession {
  int width = 120;
  int height = 40;
  // Run by /bin/sh -c inside the pane.
  std::string command;
  // The pane's whole environment ("NAME=value").
  std::vector<std::string> env;
};

// A program running in a tmux server of its own (private socket and config),
// in a detached session named "main" whose window is the whole terminal: no
// status line, no key held back, and the pane kept after the program ends so
// that its last screen and exit status can be read. The server is killed when
// the object goes away. Every wait polls the screen; nothing sleeps a fixed
// time.
class Tmux {
 public:
  static constexpr std::chrono::milliseconds kDeadline{10000};

  // Whether a tmux executable is on PATH.
  static bool Available();

  explicit Tmux(const TmuxSession& session);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Empty when the session started; else what tmux said.
  const std::string& StartError() const { return start_error_; }

  // Keys by tmux name ("Up", "C-Up", "Escape", "BSpace", "Enter", "C-c", "q").
  void SendKeys(const std::vector<std::string>& keys) const;
  // Text typed as it is, one key per character.
  void SendLiteral(std::string_view text) const;
  // Raw bytes written in one go (given as bytes, sent as hex).
  void SendHex(std::string_view bytes) const;

  std::vector<std::string> Capture(Lines lines = Lines::kVisible) const;
  // The lines with their SGR sequences kept (attributes carry over from one
  // line to the next, as tmux writes them).
  std::vector<std::string> CaptureStyled(Lines lines = Lines::kVisible) const;
  Screen Snapshot(Lines lines = Lines::kVisible) const;

  // Polls the screen about every 20 ms until `done` holds. Fails, with `what`
  // and the last screen, at the deadline or as soon as the program has ended
  // without `done` holding.
  ::testing::AssertionResult WaitFor(const std::function<bool(const Screen&)>& done, std::string_view what,
                                     std::chrono::milliseconds deadline = kDeadline,
                                     Lines lines = Lines::kVisible) const;
  // Waits until some line contains `text`.
  ::testing::AssertionResult WaitFor(std::string_view text, std::chrono::milliseconds deadline = kDeadline) const;
  // Waits until the program has ended.
  ::testing::AssertionResult WaitForExit(std::chrono::milliseconds deadline = kDeadline) const;

  // The program has switched to the alternate screen.
  bool AlternateOn() const;
  // The pane's title, as a program sets it with an OSC 0 or 2 sequence.
  std::string Title() const;
  // The command has ended: its terminal is closed and its status known.
  bool Dead() const;
  // The command's exit status (128 + n after signal n) once it has ended.
  std::optional<int> ExitStatus() const;
  // Resizes the window; the program gets SIGWINCH.
  void Resize(int width, int height) const;

 private:
  ProcessResult tmux(std::vector<std::string> args) const;
  std::string format(const std::string& pattern) const;

  TempDir dir_;
  std::string socket_;
  std::string start_error_;
};

}  // namespace sorvane::testing
