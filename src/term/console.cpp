#include "term/console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace sorvane::term {

ColorProfile DetectColorProfile(bool is_terminal, const std::function<std::string(std::string_view)>& getenv) {
  if (!is_terminal) return ColorProfile::kNone;
  if (!getenv("NO_COLOR").empty()) return ColorProfile::kNone;
  if (getenv("TERM") == "dumb") return ColorProfile::kNone;
  return ColorProfile::kANSI;
}

ColorProfile StdoutColorProfile() {
  return DetectColorProfile(isatty(STDOUT_FILENO) == 1, [](std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return std::string(value == nullptr ? "" : value);
  });
}

int ConsoleWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace sorvane::term
