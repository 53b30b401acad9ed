/*
 * Lets tests drive a full-screen program through a real pseudo-terminal and read back what it
 * drew. VtScreen feeds bytes to libvterm and reads its cells back as UTF-8 lines and styles, while
 * a settermprop callback tracks the alternate screen and cursor visibility. PtyScreen owns the pty
 * pair: Type writes keys on the master, Pump drains the master into the VtScreen and the Output
 * log, and WaitFor and WaitExit repeat Pump with short polls until a condition holds or a deadline
 * passes. Spawn forks a child that takes the slave as its controlling terminal.
 */
#include "support/pty_screen.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sorvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

int onTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* modes = static_cast<VtScreen::Modes*>(user);
  // Only these two properties are tracked; every other one is ignored.
  if (prop == VTERM_PROP_ALTSCREEN) modes->alt_screen = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) modes->cursor_visible = value->boolean != 0;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {.settermprop = onTermProp};

// Encodes one code point: U+00E9 gives the bytes 0xc3 0xa9.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Waits up to a few milliseconds for the program to write.
void waitForOutput(int fd) {
  // Five milliseconds at most, so waits end soon after the deadline even with no output.
  pollfd ready{fd, POLLIN, 0};
  ::poll(&ready, 1, 5);
}

}  // namespace

// libvterm takes rows before columns, hence height first.
VtScreen::VtScreen(int width, int height) : vt_(vterm_new(height, width)), width_(width), height_(height) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &modes_);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VtScreen::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  vterm_set_size(vt_, height, width);
}

std::string VtScreen::Line(int row) const {
  std::string line;
  if (row < 0 || row >= height_) return line;
  for (int col = 0; col < width_;) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    // A blank cell stands as a space, so columns keep their place until the trailing ones are
    // trimmed.
    if (cell.chars[0] == 0) line += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) appendUtf8(line, cell.chars[i]);
    // A wide character takes two cells and is read once; the step skips its second cell.
    col += std::max(1, static_cast<int>(cell.width));
  }
  // On an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the line becomes
  // empty.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<std::string> VtScreen::Lines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < height_; ++row) lines.push_back(Line(row));
  return lines;
}

std::string VtScreen::Text() const {
  std::vector<std::string> lines = Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

CellStyle VtScreen::StyleAt(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  CellStyle style;
  style.bold = cell.attrs.bold != 0;
  style.underline = cell.attrs.underline != 0;
  style.reverse = cell.attrs.reverse != 0;
  // Only a palette colour shows; default and RGB foregrounds stay -1.
  if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.fg)) style.foreground = cell.fg.indexed.idx;
  return style;
}

PtyScreen::PtyScreen(int width, int height) : screen_(width, height) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = static_cast<unsigned short>(height);
  // Then the master is made non-blocking so Pump can drain it without ever waiting, and both ends
  // close on exec.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyScreen::~PtyScreen() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(master_);
  ::close(slave_);
}

term::ProgramOptions PtyScreen::Options() const {
  term::ProgramOptions options;
  options.input_fd = slave_;
  options.output_fd = slave_;
  options.term = "xterm-256color";
  return options;
}

termios PtyScreen::Modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

void PtyScreen::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    // When the terminal's input is full, Pump drains the program's output so a program blocked
    // writing can get back to reading keys; other write errors throw.
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      throw std::runtime_error("cannot write to the terminal");
    } else {
      Pump();
    }
  }
}

std::string PtyScreen::Pump() {
  std::string got;
  char bytes[4096];
  for (;;) {
    const ssize_t count = ::read(master_, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    // EAGAIN, end of file or any other error ends the draining; what was read is still fed.
    if (count <= 0) break;
    got.append(bytes, static_cast<std::size_t>(count));
  }
  screen_.Feed(got);
  output_ += got;
  return got;
}

bool PtyScreen::WaitFor(const std::function<bool(const VtScreen&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump();
    if (done(screen_)) return true;
    // The condition is checked before the deadline, so one that holds when the time runs out still
    // counts.
    if (Clock::now() > deadline) return false;
    waitForOutput(master_);
  }
}

bool PtyScreen::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const VtScreen& screen) {
        const auto lines = screen.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
      },
      timeout);
}

void PtyScreen::Resize(int width, int height) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = static_cast<unsigned short>(height);
  ::ioctl(master_, TIOCSWINSZ, &size);
  screen_.Resize(width, height);
}

pid_t PtyScreen::Spawn(const std::function<int()>& program) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child keeps the test's standard error; _exit skips the test's exit handlers and
  // destructors in the copied process.
  if (pid == 0) {
    // A session of its own with this terminal as its controlling terminal,
    // so that the kernel sends it SIGWINCH and SIGHUP as a shell's child.
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, STDIN_FILENO);
    ::dup2(slave_, STDOUT_FILENO);
    ::close(master_);
    ::_exit(program());
  }
  child_ = pid;
  return pid;
}

std::optional<int> PtyScreen::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump();
    int status = 0;
    if (child_ > 0 && ::waitpid(child_, &status, WNOHANG) == child_) {
      // Cleared so the destructor does not kill a process already reaped.
      child_ = -1;
      return status;
    }
    // With no child left to wait for, nothing comes back at once.
    if (child_ <= 0 || Clock::now() > deadline) return std::nullopt;
    waitForOutput(master_);
  }
}

bool SameModes(const termios& a, const termios& b) {
  // Compared field by field, so padding and other members of termios play no part.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace sorvane::testing
