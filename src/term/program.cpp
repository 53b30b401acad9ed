#include "term/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "sys/system.hpp"
#include "term/key_decoder.hpp"
#include "term/renderer.hpp"

namespace sorvane::term {

namespace {

using Clock = std::chrono::steady_clock;

errors::Error systemError(std::string_view what) {
  return errors::Error::New(std::string(what) + ": " + std::generic_category().message(errno));
}

// A pipe whose ends never block and are not inherited by programs we start.
bool openPipe(std::array<int, 2>& fds) {
  if (::pipe(fds.data()) != 0) return false;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

void closePipe(std::array<int, 2>& fds) {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void drainPipe(int fd) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Where commands leave their results. The worker threads share it with the
// loop, so a command still running when the program ends finds it alive;
// once closed it drops what arrives.
class Inbox {
 public:
  Inbox() { ok_ = openPipe(wake_); }
  ~Inbox() { closePipe(wake_); }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  bool ok() const { return ok_; }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Readable when a result was posted since the last ClearWake.
  int wakeFd() const { return wake_[0]; }

  void post(Msg msg) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    msgs_.push_back(std::move(msg));
    const char byte = 1;
    // A full pipe already wakes the loop.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
  }

  std::optional<Msg> take() {
    std::lock_guard lock(mutex_);
    if (msgs_.empty()) return std::nullopt;
    Msg msg = std::move(msgs_.front());
    msgs_.pop_front();
    return msg;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return msgs_.empty();
  }

  void clearWake() { drainPipe(wake_[0]); }

  void close() {
    std::deque<Msg> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(msgs_);
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Msg> msgs_;
  bool closed_ = false;
  bool ok_ = false;
  std::array<int, 2> wake_{-1, -1};
};

// Signals that end the program: the terminal is put back before the signal
// takes its course.
constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};

// What the signal handlers use. Filled in before they are installed and left
// alone while they may run, so that they read it without locks.
struct SignalState {
  std::atomic<bool> restore{false};
  int input_fd = -1;
  int output_fd = -1;
  int wake_fd = -1;
  termios original{};
  std::array<char, 64> leave{};
  std::size_t leave_size = 0;
  std::array<struct sigaction, kEndingSignals.size()> previous{};
  std::array<bool, kEndingSignals.size()> installed{};
  struct sigaction previous_winch{};
};

SignalState g_signals;
// The signal handlers and the terminal's modes are the process's: one
// program at a time.
std::atomic<bool> g_running{false};

// Only write(2) and tcsetattr(3): both are safe in a signal handler.
void restoreTerminal() {
  std::size_t done = 0;
  while (done < g_signals.leave_size) {
    const ssize_t written = ::write(g_signals.output_fd, g_signals.leave.data() + done, g_signals.leave_size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::tcsetattr(g_signals.input_fd, TCSANOW, &g_signals.original);
}

void onEndingSignal(int signal) {
  if (g_signals.restore.exchange(false)) restoreTerminal();
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal) ::sigaction(signal, &g_signals.previous[i], nullptr);
  }
  // Blocked until the handler returns; then the signal does what it would
  // have done without us, normally ending the process.
  ::raise(signal);
}

void onWindowChange(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(g_signals.wake_fd, &byte, 1);
  errno = saved;
}

void installHandlers() {
  struct sigaction action{};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &g_signals.previous[i]);
    // A signal the process was started to ignore stays ignored.
    g_signals.installed[i] = g_signals.previous[i].sa_handler != SIG_IGN;
    if (!g_signals.installed[i]) continue;
    action.sa_handler = onEndingSignal;
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
  action.sa_handler = onWindowChange;
  ::sigaction(SIGWINCH, &action, &g_signals.previous_winch);
}

void uninstallHandlers() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (g_signals.installed[i]) ::sigaction(kEndingSignals[i], &g_signals.previous[i], nullptr);
  }
  ::sigaction(SIGWINCH, &g_signals.previous_winch, nullptr);
}

WindowSizeMsg windowSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

}  // namespace

struct Terminal::State {
  explicit State(ProgramOptions program_options)
      : options(std::move(program_options)), renderer(options.output_fd), inbox(std::make_shared<Inbox>()) {}

  ProgramOptions options;
  Renderer renderer;
  std::shared_ptr<Inbox> inbox;
  std::optional<KeyDecoder> keys;
  std::array<int, 2> signal_pipe{-1, -1};
  // Keys and sizes read, not yet handed out.
  std::deque<Msg> queued;
  // When a partial key sequence stops waiting for the rest.
  std::optional<Clock::time_point> esc_deadline;
  bool started = false;

  errors::Result<void> readKeys();
  void resize();
};

Terminal::Terminal(ProgramOptions options) : state_(std::make_unique<State>(std::move(options))) {}

Terminal::~Terminal() { Stop(); }

errors::Result<void> Terminal::Start() {
  State& s = *state_;
  if (s.started) return {};
  const auto fail = [](errors::Error cause) {
    return errors::Fail("error starting terminal interface: %w", std::move(cause));
  };
  const int in = s.options.input_fd;
  const int out = s.options.output_fd;
  if (::isatty(in) != 1 || ::isatty(out) != 1) return fail(errors::Error(ErrNotATerminal));
  if (g_running.exchange(true)) return fail(errors::Error::New("another terminal interface is running"));

  termios original{};
  if (::tcgetattr(in, &original) != 0) {
    g_running = false;
    return fail(systemError("cannot read the terminal's modes"));
  }
  std::string term = s.options.term;
  if (term.empty()) term = sys::System::Real().getenv("TERM");
  auto keys = KeyDecoder::New(term);
  if (!keys) {
    g_running = false;
    return fail(keys.error());
  }
  s.keys.emplace(std::move(*keys));
  // Started again after Stop: results of the commands of before stay dropped.
  if (s.inbox->closed()) s.inbox = std::make_shared<Inbox>();
  if (!s.inbox->ok() || !openPipe(s.signal_pipe)) {
    g_running = false;
    closePipe(s.signal_pipe);
    return fail(systemError("cannot create a pipe"));
  }

  const std::string enter = std::string(s.options.alt_screen ? "\x1b[?1049h" : "") + "\x1b[?25l\x1b[?2004h";
  const std::string leave = std::string("\x1b[?2004l\x1b[?25h") + (s.options.alt_screen ? "\x1b[?1049l" : "");
  g_signals.input_fd = in;
  g_signals.output_fd = out;
  g_signals.wake_fd = s.signal_pipe[1];
  g_signals.original = original;
  std::ranges::copy(leave, g_signals.leave.begin());
  g_signals.leave_size = leave.size();
  // Handlers first: a signal between raw mode and their installation would
  // leave the terminal raw.
  g_signals.restore = true;
  installHandlers();

  termios raw = original;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in, TCSANOW, &raw) != 0) {
    const errors::Error err = systemError("cannot set the terminal's modes");
    g_signals.restore = false;
    uninstallHandlers();
    closePipe(s.signal_pipe);
    g_running = false;
    return fail(err);
  }
  WriteAll(out, enter);
  s.started = true;
  s.resize();
  return {};
}

void Terminal::Stop() {
  State& s = *state_;
  if (!s.started) return;
  s.started = false;
  if (!s.options.alt_screen && s.renderer.Lines() > 0) {
    // Whatever the shell prints next goes below the program's last frame.
    WriteAll(s.options.output_fd, "\x1b[" + std::to_string(s.renderer.Lines()) + ";1H\r\n");
  }
  // Restored before the handlers go, so that no signal in between finds the
  // terminal raw; a signal that restores it a second time does no harm.
  restoreTerminal();
  g_signals.restore = false;
  uninstallHandlers();
  closePipe(s.signal_pipe);
  s.inbox->close();
  s.queued.clear();
  g_running = false;
}

void Terminal::Execute(Cmd cmd) {
  if (!cmd) return;
  auto work = [inbox = state_->inbox, cmd = std::move(cmd)] {
    Msg msg = cmd();
    if (msg.has_value()) inbox->post(std::move(msg));
  };
  try {
    std::thread(work).detach();
  } catch (const std::system_error&) {
    // Out of threads: late is better than never.
    work();
  }
}

errors::Result<Msg> Terminal::Next() {
  State& s = *state_;
  if (!s.started) return errors::Fail(errors::Error::New("the terminal interface is not running"));
  for (;;) {
    if (!s.queued.empty()) {
      Msg msg = std::move(s.queued.front());
      s.queued.pop_front();
      return msg;
    }
    if (auto msg = s.inbox->take()) return std::move(*msg);

    int timeout = -1;
    if (s.esc_deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*s.esc_deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    std::array<pollfd, 3> fds{
        {{s.options.input_fd, POLLIN, 0}, {s.inbox->wakeFd(), POLLIN, 0}, {s.signal_pipe[0], POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errors::Fail("error reading the terminal: %w", systemError("poll"));
    }
    if (fds[2].revents != 0) {
      drainPipe(s.signal_pipe[0]);
      s.resize();
    }
    if (fds[1].revents != 0) s.inbox->clearWake();
    if (fds[0].revents != 0) {
      if (auto read = s.readKeys(); !read) return std::unexpected(read.error());
    }
    // Checked after the read, which may have brought the rest of the
    // sequence, and whatever woke the poll: a stream of results must not
    // hold a lone ESC back.
    if (s.esc_deadline && Clock::now() >= *s.esc_deadline) {
      for (KeyMsg& key : s.keys->Flush()) s.queued.emplace_back(std::move(key));
      s.esc_deadline.reset();
    }
  }
}

errors::Result<void> Terminal::State::readKeys() {
  char bytes[4096];
  const ssize_t count = ::read(options.input_fd, bytes, sizeof bytes);
  if (count < 0) {
    if (errno == EINTR || errno == EAGAIN) return {};
    return errors::Fail("error reading the terminal: %w", systemError("read"));
  }
  if (count == 0) return errors::Fail(errors::Error::New("error reading the terminal: end of input"));
  // The decoder is made when the terminal starts, before anything is read.
  KeyDecoder& decoder = *keys;  // NOLINT(bugprone-unchecked-optional-access)
  for (KeyMsg& key : decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(count)))) {
    queued.emplace_back(std::move(key));
  }
  if (decoder.Pending()) {
    esc_deadline = Clock::now() + std::chrono::milliseconds(options.esc_timeout_ms);
  } else {
    esc_deadline.reset();
  }
  return {};
}

// Some terminals rearrange their content when their size changes: the next
// frame is drawn whole.
void Terminal::State::resize() {
  const WindowSizeMsg size = windowSize(options.output_fd);
  renderer.Resize(size.Width, size.Height);
  queued.emplace_back(size);
}

bool Terminal::Idle() const {
  const State& s = *state_;
  if (!s.queued.empty() || !s.inbox->empty()) return false;
  if (!s.started) return true;
  // Keys or a size change already on their way make this frame stale.
  std::array<pollfd, 2> fds{{{s.options.input_fd, POLLIN, 0}, {s.signal_pipe[0], POLLIN, 0}}};
  return ::poll(fds.data(), fds.size(), 0) == 0;
}

void Terminal::Render(const std::string& view) {
  if (state_->started) state_->renderer.Render(view);
}

}  // namespace sorvane::term
