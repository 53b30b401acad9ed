#include "term/console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include "sys/system.hpp"

namespace sorvane::term {

ColorProfile DetectColorProfile(bool is_terminal, const std::function<std::string(std::string_view)>& getenv) {
  if (!is_terminal) return ColorProfile::kNone;
  if (!getenv("NO_COLOR").empty()) return ColorProfile::kNone;
  if (getenv("TERM") == "dumb") return ColorProfile::kNone;
  return ColorProfile::kANSI;
}

ColorProfile StdoutColorProfile() { return DetectColorProfile(IsTerminal(STDOUT_FILENO), sys::System::Real().getenv); }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int ConsoleWidth() { return TerminalWidth(STDOUT_FILENO); }

}  // namespace sorvane::term
