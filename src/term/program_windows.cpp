// The event loop's terminal side on the Windows console. The console is put
// in virtual-terminal mode both ways: it draws the same escape sequences a
// POSIX terminal does, and sends keys as the same sequences, which the key
// decoder reads as it does everywhere. Ctrl+C arrives as a key (processed
// input is off, as raw mode turns signals off on a POSIX terminal); closing
// the window, logging off and shutting down restore the console first.

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "sys/windows.hpp"
#include "term/key_decoder.hpp"
#include "term/program.hpp"
#include "term/renderer.hpp"

namespace sorvane::term {

namespace {

using Clock = std::chrono::steady_clock;

errors::Error systemError(std::string_view what) {
  return errors::Error::New(std::string(what) + ": " + sys::windows::ErrorText(::GetLastError()));
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Where commands leave their results; an event wakes the loop. Shared with
// the worker threads, so a command still running when the program ends finds
// it alive; once closed it drops what arrives.
class Inbox {
 public:
  Inbox() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Inbox() {
    if (wake_ != nullptr) ::CloseHandle(wake_);
  }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  bool ok() const { return wake_ != nullptr; }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  HANDLE wakeEvent() const { return wake_; }

  void post(Msg msg) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    msgs_.push_back(std::move(msg));
    ::SetEvent(wake_);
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
  HANDLE wake_;
};

// What the console control handler restores. Filled in before the handler
// is installed.
struct ConsoleState {
  std::atomic<bool> restore{false};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  std::wstring leave;
};

ConsoleState g_console;
std::atomic<bool> g_running{false};

void restoreConsole() {
  if (!g_console.leave.empty()) {
    DWORD written = 0;
    ::WriteConsoleW(g_console.output, g_console.leave.data(), static_cast<DWORD>(g_console.leave.size()), &written,
                    nullptr);
  }
  ::SetConsoleMode(g_console.input, g_console.input_mode);
  ::SetConsoleMode(g_console.output, g_console.output_mode);
}

// Runs on a thread of its own when the console window closes, the user
// logs off or the system shuts down (or a break reaches a process without
// processed input): the console is put back, then the default handler ends
// the process.
BOOL WINAPI onConsoleEvent(DWORD) {
  if (g_console.restore.exchange(false)) restoreConsole();
  return FALSE;
}

WindowSizeMsg windowSize(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(output, &info) == 0) return {};
  return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace

struct Terminal::State {
  explicit State(ProgramOptions program_options)
      : options(std::move(program_options)), renderer(options.output_fd), inbox(std::make_shared<Inbox>()) {}

  ProgramOptions options;
  Renderer renderer;
  std::shared_ptr<Inbox> inbox;
  std::optional<KeyDecoder> keys;
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  // A UTF-16 high surrogate waiting for its low half.
  wchar_t high_surrogate = 0;
  std::deque<Msg> queued;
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
  s.input = handleOf(s.options.input_fd);
  s.output = handleOf(s.options.output_fd);
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  if (::GetConsoleMode(s.input, &input_mode) == 0 || ::GetConsoleMode(s.output, &output_mode) == 0) {
    return fail(errors::Error(ErrNotATerminal));
  }
  if (g_running.exchange(true)) return fail(errors::Error::New("another terminal interface is running"));

  // The console sends xterm's sequences in virtual-terminal mode.
  auto keys = KeyDecoder::New(s.options.term.empty() ? "xterm" : s.options.term);
  if (!keys) {
    g_running = false;
    return fail(keys.error());
  }
  s.keys.emplace(std::move(*keys));
  if (s.inbox->closed()) s.inbox = std::make_shared<Inbox>();
  if (!s.inbox->ok()) {
    g_running = false;
    return fail(systemError("cannot create an event"));
  }

  const std::string enter = std::string(s.options.alt_screen ? "\x1b[?1049h" : "") + "\x1b[?25l\x1b[?2004h";
  const std::string leave = std::string("\x1b[?2004l\x1b[?25h") + (s.options.alt_screen ? "\x1b[?1049l" : "");
  g_console.input = s.input;
  g_console.output = s.output;
  g_console.input_mode = input_mode;
  g_console.output_mode = output_mode;
  g_console.leave = sys::windows::Wide(leave);
  g_console.restore = true;
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);

  const DWORD raw_input = ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  const DWORD vt_output = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  if (::SetConsoleMode(s.input, raw_input) == 0 || ::SetConsoleMode(s.output, vt_output) == 0) {
    const errors::Error err = systemError("cannot put the console in virtual-terminal mode");
    restoreConsole();
    g_console.restore = false;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_running = false;
    return fail(err);
  }
  WriteAll(s.options.output_fd, enter);
  s.started = true;
  s.resize();
  return {};
}

void Terminal::Stop() {
  State& s = *state_;
  if (!s.started) return;
  s.started = false;
  if (!s.options.alt_screen && s.renderer.Lines() > 0) {
    WriteAll(s.options.output_fd, "\x1b[" + std::to_string(s.renderer.Lines()) + ";1H\r\n");
  }
  if (g_console.restore.exchange(false)) restoreConsole();
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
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

    DWORD timeout = INFINITE;
    if (s.esc_deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*s.esc_deadline - Clock::now());
      timeout = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const HANDLE handles[] = {s.input, s.inbox->wakeEvent()};
    const DWORD ready = ::WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (ready == WAIT_FAILED) return errors::Fail("error reading the terminal: %w", systemError("wait"));
    if (ready == WAIT_OBJECT_0) {
      if (auto read = s.readKeys(); !read) return std::unexpected(read.error());
    }
    if (s.esc_deadline && Clock::now() >= *s.esc_deadline) {
      for (KeyMsg& key : s.keys->Flush()) s.queued.emplace_back(std::move(key));
      s.esc_deadline.reset();
    }
  }
}

errors::Result<void> Terminal::State::readKeys() {
  INPUT_RECORD records[256];
  DWORD count = 0;
  if (::ReadConsoleInputW(input, records, 256, &count) == 0) {
    return errors::Fail("error reading the terminal: %w", systemError("ReadConsoleInput"));
  }
  std::wstring text;
  bool resized = false;
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      resized = true;
      continue;
    }
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    // In virtual-terminal mode every key arrives as the characters of its
    // sequence; a key without one (a lone shift) has none.
    const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c == 0) continue;
    for (WORD repeat = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1); repeat > 0; --repeat) {
      if (c >= 0xD800 && c <= 0xDBFF) {
        high_surrogate = c;
        continue;
      }
      if (c >= 0xDC00 && c <= 0xDFFF) {
        if (high_surrogate != 0) {
          text += high_surrogate;
          text += c;
        }
        high_surrogate = 0;
        continue;
      }
      high_surrogate = 0;
      text += c;
    }
  }
  if (resized) resize();
  if (text.empty()) return {};
  KeyDecoder& decoder = *keys;  // NOLINT(bugprone-unchecked-optional-access)
  for (KeyMsg& key : decoder.Feed(sys::windows::Narrow(text))) queued.emplace_back(std::move(key));
  if (decoder.Pending()) {
    esc_deadline = Clock::now() + std::chrono::milliseconds(options.esc_timeout_ms);
  } else {
    esc_deadline.reset();
  }
  return {};
}

void Terminal::State::resize() {
  const WindowSizeMsg size = windowSize(output);
  renderer.Resize(size.Width, size.Height);
  queued.emplace_back(size);
}

bool Terminal::Idle() const {
  const State& s = *state_;
  if (!s.queued.empty() || !s.inbox->empty()) return false;
  if (!s.started) return true;
  DWORD events = 0;
  return ::GetNumberOfConsoleInputEvents(s.input, &events) == 0 || events == 0;
}

void Terminal::Render(const std::string& view) {
  if (state_->started) state_->renderer.Render(view);
}

}  // namespace sorvane::term
