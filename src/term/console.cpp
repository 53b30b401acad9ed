/*
 * Decides how much styling standard output gets and how many columns the terminal behind a
 * descriptor has, using a Windows console query or POSIX isatty and TIOCGWINSZ chosen at compile
 * time.
 */
#include "term/console.hpp"

#ifdef _WIN32
#include <windows.h>

#include <io.h>

#include "sys/windows.hpp"
// Windows has no unistd.h to define it; descriptor 1 is standard output in its C runtime too.
#define STDOUT_FILENO 1
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "sys/system.hpp"

namespace sorvane::term {

ColorProfile DetectColorProfile(bool is_terminal, const std::function<std::string(std::string_view)>& getenv) {
  if (!is_terminal) return ColorProfile::kNone;
  // An empty NO_COLOR counts as unset, since getenv gives "" for both.
  if (!getenv("NO_COLOR").empty()) return ColorProfile::kNone;
  if (getenv("TERM") == "dumb") return ColorProfile::kNone;
  return ColorProfile::kANSI;
}

ColorProfile StdoutColorProfile() { return DetectColorProfile(IsTerminal(STDOUT_FILENO), sys::System::Real().getenv); }

#ifdef _WIN32
// The C runtime calls the NUL device a terminal too; only a console is one.
bool IsTerminal(int fd) { return sys::windows::IsConsole(fd); }

int TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &info) == 0) return 0;
  // The visible window's edges are inclusive, so Left 0 and Right 79 give 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}
#else
bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}
#endif

int ConsoleWidth() { return TerminalWidth(STDOUT_FILENO); }

}  // namespace sorvane::term
