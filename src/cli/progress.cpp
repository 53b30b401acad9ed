#include "cli/progress.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "term/console.hpp"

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

int StderrWidth() { return term::TerminalWidth(STDERR_FILENO); }

bool StderrIsTerminal() { return term::IsTerminal(STDERR_FILENO); }

}  // namespace sorvane::cli
