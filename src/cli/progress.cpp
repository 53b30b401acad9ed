#include "cli/progress.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "term/console.hpp"
#include "term/text.hpp"

namespace sorvane::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kMoment = 500ms;
constexpr std::chrono::nanoseconds kRedraw = 100ms;
constexpr int kMaxBar = 40;
constexpr int kMinBar = 10;

}  // namespace

std::string ProgressLine(std::int64_t done, std::int64_t total, int width, std::string_view label) {
  const std::int64_t percent = total <= 0 ? 100 : std::clamp<std::int64_t>(done * 100 / total, 0, 100);
  const std::string numbers = fmt::format("{:3}%  {}/{}", percent, done, total);
  // The label, " [", the bar, "] " and the numbers.
  const int room = width - static_cast<int>(label.size() + 4 + numbers.size());
  const int bar = std::min(room, kMaxBar);
  if (bar < kMinBar) return fmt::format("{} {}", label, numbers);
  const int full = static_cast<int>(percent * bar / 100);
  std::string line = fmt::format("{} [", label);
  for (int i = 0; i < bar; ++i) line += i < full ? "█" : "░";
  return line + "] " + numbers;
}

ProgressBar::ProgressBar(sys::Writer& out, std::function<std::chrono::nanoseconds()> now, std::function<int()> width,
                         std::string label)
    : out_(out), now_(std::move(now)), width_(std::move(width)), label_(std::move(label)), start_(now_()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::int64_t done, std::int64_t total) {
  const auto at = now_();
  if (at - start_ <= kMoment || (drawn_ && at - drawn_at_ < kRedraw)) return;
  drawn_ = true;
  drawn_at_ = at;
  // One column short of the width: a line that fills it would wrap on some
  // terminals, and the next redraw would start on the wrong line.
  (void)out_.Write("\r" + ProgressLine(done, total, width_() - 1, label_) + "\x1b[K");
  (void)out_.Flush();
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  drawn_ = false;
  (void)out_.Write("\r\x1b[K");
  (void)out_.Flush();
}

UpgradeNotice UpgradeProgress(std::chrono::milliseconds after) {
  // The upgrading thread is busy in SQLite until the upgrade ends: a thread
  // of its own waits out the moment and writes the line.
  struct State {
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    bool told = false;
    std::thread teller;
  };
  auto state = std::make_shared<State>();
  UpgradeNotice notice;
  notice.Started = [state, after](const std::string& path) {
    if (!StderrIsTerminal()) return;
    const auto tell = [state, path] {
      sys::FdWriter err(2);
      (void)err.Write(fmt::format("Upgrading the database file {}…", term::Printable(path, term::Breaks::kReplace)));
      (void)err.Flush();
      state->told = true;
    };
    const std::lock_guard<std::mutex> guard(state->mutex);
    state->ended = false;
    state->told = false;
    // No moment to wait out: told now, or a thread slow to start would find
    // the upgrade over and say nothing.
    if (after <= std::chrono::milliseconds::zero()) {
      tell();
      return;
    }
    state->teller = std::thread([state, after, tell] {
      std::unique_lock<std::mutex> lock(state->mutex);
      if (state->ended_cv.wait_for(lock, after, [&] { return state->ended; })) return;
      tell();
    });
  };
  notice.Finished = [state](const std::string&) {
    {
      const std::lock_guard<std::mutex> guard(state->mutex);
      state->ended = true;
    }
    state->ended_cv.notify_all();
    if (state->teller.joinable()) state->teller.join();
    if (!state->told) return;
    sys::FdWriter err(2);
    (void)err.Write(" done\n");
    (void)err.Flush();
    state->told = false;
  };
  return notice;
}

std::chrono::milliseconds UpgradeNoticeAfter(const std::function<std::string(std::string_view)>& getenv) {
  const std::string value = getenv("SORVANE_UPGRADE_NOTICE_MS");
  int ms = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(kMoment);
  }
  return std::chrono::milliseconds(ms);
}

int StderrWidth() { return term::TerminalWidth(STDERR_FILENO); }

bool StderrIsTerminal() { return term::IsTerminal(STDERR_FILENO); }

}  // namespace sorvane::cli
