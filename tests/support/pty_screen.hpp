#pragma once

// A real terminal for tests of full-screen programs: a pseudo-terminal whose
// program side the code under test uses, and a terminal emulator (libvterm)
// that shows what the program drew, line by line and cell by cell.
//
// Typical use, with the program on a thread of the test:
//
//   testing::PtyScreen pty(40, 10);
//   std::thread loop([&] { result = term::Run(model, pty.Options()); });
//   ASSERT_TRUE(pty.WaitForText("Bookmarks"));
//   pty.Type("j");
//   ASSERT_TRUE(pty.WaitFor([](const testing::VtScreen& s) { return s.Line(2) == "> second"; }));
//   pty.Type("q");
//   loop.join();
//
// or in a child process of its own (for signals and size changes as a real
// terminal delivers them), with Spawn and WaitExit. Every wait polls every few
// milliseconds up to a deadline: no fixed sleeps.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/program.hpp"

struct VTerm;
struct VTermScreen;

namespace sorvane::testing {

// How one cell looks.
struct CellStyle {
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  int foreground = -1;  // palette index 0-255; -1 for the terminal's own colour

  bool operator==(const CellStyle&) const = default;
};

// A terminal emulator's screen, fed with the bytes a program writes.
class VtScreen {
 public:
  VtScreen(int width, int height);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);
  // New size; the content is kept as far as it fits.
  void Resize(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The text of line `row` (0-based) as UTF-8, blanks at the end left out;
  // a wide character counts once. Empty for a row off the screen.
  std::string Line(int row) const;
  // Every line, top to bottom.
  std::vector<std::string> Lines() const;
  // The lines joined with "\n", empty lines at the bottom left out.
  std::string Text() const;
  // The look of the cell at `row`, `col` (0-based).
  CellStyle StyleAt(int row, int col) const;
  // Whether the alternate screen is shown.
  bool AltScreen() const { return modes_.alt_screen; }
  bool CursorVisible() const { return modes_.cursor_visible; }

  // What the emulator reports as the program switches modes.
  struct Modes {
    bool alt_screen = false;
    bool cursor_visible = true;
  };

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int width_;
  int height_;
  Modes modes_;
};

// A pseudo-terminal of a given size whose output feeds a VtScreen.
class PtyScreen {
 public:
  PtyScreen(int width, int height);
  // Kills a child of Spawn that is still running.
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // The program's side of the terminal, to read keys from and draw on. It
  // stays open for the life of this object.
  int Slave() const { return slave_; }
  // Options that run a program on Slave() as an xterm-256color.
  term::ProgramOptions Options() const;
  // The terminal's modes as a program on it sees them now.
  termios Modes() const;

  // Sends `bytes` to the program as typed keys.
  void Type(std::string_view bytes);
  // Reads what the program wrote so far, feeds it to the screen and returns
  // it; never waits.
  std::string Pump();
  // Pumps until `done` holds for the screen or `timeout` passes; returns
  // whether it held.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // WaitFor some line of the screen containing `text`.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  const VtScreen& Screen() const { return screen_; }
  // Everything the program wrote since this object was made.
  const std::string& Output() const { return output_; }

  // Changes the terminal's size and the screen's. A child of Spawn gets
  // SIGWINCH from the kernel; a program on a thread of the test needs
  // `kill(getpid(), SIGWINCH)`.
  void Resize(int width, int height);

  // Runs `program` in a child process whose controlling terminal is this
  // one, with standard input and output on it; the child exits with what
  // `program` returns (it must not return into the test). Returns the
  // child's id.
  pid_t Spawn(const std::function<int()>& program);
  // Pumps until the child of Spawn ends; its wait status (as waitpid gives
  // it), or nothing at the deadline.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  VtScreen screen_;
  std::string output_;
};

// Whether two sets of terminal modes are the same in every field a program
// can change.
bool SameModes(const termios& a, const termios& b);

}  // namespace sorvane::testing
