/*
 * Tests how colour support and console width are detected. The table test gives DetectColorProfile
 * a terminal flag and a lookup over a fixed map, so no real environment is read. The two
 * ConsoleTest cases point standard output at a file or a pseudo-terminal with StdoutRedirect and
 * set TERM and NO_COLOR with EnvVar, then call ConsoleWidth and StdoutColorProfile. Both helpers
 * undo their change in their destructors, so the nesting of scopes decides which setting each call
 * sees.
 */
#include "term/console.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace sorvane::term {
namespace {

// Per the cases, no terminal, a non-empty NO_COLOR or TERM=dumb each give kNone, while a terminal
// with no TERM at all still gets kANSI.
TEST(ColorProfileTest, ColoursOnlyOnAColourTerminal) {
  struct Case {
    const char* name;
    bool terminal;
    std::map<std::string, std::string, std::less<>> env;
    ColorProfile want;
  };
  const Case cases[] = {
      {"terminal", true, {{"TERM", "xterm-256color"}}, ColorProfile::kANSI},
      {"terminal without TERM", true, {}, ColorProfile::kANSI},
      {"not a terminal", false, {{"TERM", "xterm"}}, ColorProfile::kNone},
      {"NO_COLOR", true, {{"NO_COLOR", "1"}, {"TERM", "xterm"}}, ColorProfile::kNone},
      {"empty NO_COLOR counts as unset", true, {{"NO_COLOR", ""}, {"TERM", "xterm"}}, ColorProfile::kANSI},
      {"dumb terminal", true, {{"TERM", "dumb"}}, ColorProfile::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names absent from the map come back as an empty string, so to the detector an unset variable
    // and one set to empty look alike.
    const auto getenv = [&](std::string_view name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(DetectColorProfile(c.terminal, getenv), c.want);
  }
}

// Points standard output at another file for the life of the object.
class StdoutRedirect {
 public:
  // The original descriptor is duplicated before dup2 replaces it. stdout is flushed first so that
  // bytes buffered earlier go to the old target and not to the new file.
  explicit StdoutRedirect(int fd) : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
  }
  // Flushing before dup2 sends what was printed during the redirect into the redirected file. The
  // saved descriptor is then put back and closed.
  ~StdoutRedirect() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  // Duplicate of the original standard output, held until the destructor restores it.
  int saved_;
};

// Sets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer getenv returns may not stay valid
    // once setenv changes the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value unsets the variable for the object's life.
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Puts back the earlier value, or removes the variable if it had none before.
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ConsoleTest, AFileIsNoConsole) {
  testing::TempDir dir;
  const int fd = open(dir.File("out").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  EnvVar term("TERM", "xterm");
  // NO_COLOR is unset so that only the missing terminal can make the profile kNone.
  EnvVar no_color("NO_COLOR", nullptr);
  // Results are checked after standard output is back, where failures show.
  int width = -1;
  // Starts at the opposite of the expected result, so a call that never ran would fail the check.
  ColorProfile profile = ColorProfile::kANSI;
  {
    StdoutRedirect redirect(fd);
    width = ConsoleWidth();
    profile = StdoutColorProfile();
  }
  close(fd);
  // A regular file has no window size, so the width comes back as 0.
  EXPECT_EQ(width, 0);
  EXPECT_EQ(profile, ColorProfile::kNone);
}

TEST(ConsoleTest, ReadsTheTerminalSize) {
  // posix_openpt, grantpt and unlockpt make a pseudo-terminal pair. The slave end, opened by its
  // name, is what standard output is pointed at.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int pty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(pty, 0);
  winsize size{};
  // 77 columns is an unusual width, so reading it back shows the size came from this ioctl.
  size.ws_col = 77;
  size.ws_row = 20;
  ASSERT_EQ(ioctl(pty, TIOCSWINSZ, &size), 0);
  EnvVar term("TERM", "xterm");
  int width = 0;
  ColorProfile plain = ColorProfile::kANSI;
  ColorProfile coloured = ColorProfile::kNone;
  {
    StdoutRedirect redirect(pty);
    {
      // In this inner scope NO_COLOR is unset. After it closes, the outer EnvVar sets it to "1"
      // for the last call, while stdout is still the pty.
      EnvVar no_color("NO_COLOR", nullptr);
      width = ConsoleWidth();
      coloured = StdoutColorProfile();
    }
    EnvVar no_color("NO_COLOR", "1");
    plain = StdoutColorProfile();
  }
  close(pty);
  close(master);
  EXPECT_EQ(width, 77);
  EXPECT_EQ(coloured, ColorProfile::kANSI);
  EXPECT_EQ(plain, ColorProfile::kNone);
}

}  // namespace
}  // namespace sorvane::term
