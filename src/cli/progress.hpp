#pragma once

// A progress bar for long commands, on standard error, so that standard
// output keeps only the result.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/sorvane.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {

// One line of progress fitted to `width` columns: "Importing [████░░░░]  52%
// 52000/100000", the bar at most 40 columns; just "Importing  52%
// 52000/100000" when the width leaves no room for a bar of 10.
std::string ProgressLine(std::int64_t done, std::int64_t total, int width, std::string_view label = "Importing");

// Draws progress in place, at most ten times a second, and only once the
// task has run for more than half a second: a short task shows nothing. The
// line is erased by Finish (and on destruction).
class ProgressBar {
 public:
  ProgressBar(sys::Writer& out, std::function<std::chrono::nanoseconds()> now, std::function<int()> width,
              std::string label = "Importing");
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::int64_t done, std::int64_t total);
  void Finish();

 private:
  sys::Writer& out_;
  std::function<std::chrono::nanoseconds()> now_;
  std::function<int()> width_;
  std::string label_;
  std::chrono::nanoseconds start_;
  std::chrono::nanoseconds drawn_at_{};
  bool drawn_ = false;
};

// Tells on standard error, when it is a terminal, that the database file is
// being upgraded once the upgrade has run for `after`: a line "Upgrading the
// database file PATH…" that gets " done" when it ends. A quick upgrade, or
// standard error that is not a terminal, shows nothing.
UpgradeNotice UpgradeProgress(std::chrono::milliseconds after);

// How long an upgrade runs before UpgradeProgress tells it: half a second,
// or the milliseconds SORVANE_UPGRADE_NOTICE_MS gives. That variable is a
// hook for the tests, which cannot make an upgrade slow at will.
std::chrono::milliseconds UpgradeNoticeAfter(const std::function<std::string(std::string_view)>& getenv);

// Columns of the terminal on standard error; 0 when it is none.
int StderrWidth();

// Whether standard error is a terminal.
bool StderrIsTerminal();

}  // namespace sorvane::cli
