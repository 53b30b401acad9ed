#include "term/renderer.hpp"

#ifdef _WIN32
#include "sys/windows.hpp"
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <utility>

#include "term/lines.hpp"
#include "term/width.hpp"

namespace sorvane::term {
namespace {

void moveTo(std::string& out, std::size_t row) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ";1H";
}

}  // namespace

#ifdef _WIN32
bool WriteAll(int fd, std::string_view bytes) {
  // The interface draws on a console only; a cut character at the end of a
  // frame is a fault of the frame, and is dropped.
  return sys::windows::WriteToConsole(fd, bytes);
}
#else
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd out{fd, POLLOUT, 0};
    ::poll(&out, 1, -1);
  }
  return true;
}
#endif

void Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  clear_ = true;
}

void Renderer::Render(std::string_view view) {
  std::vector<std::string> views;
  std::vector<std::string> lines;
  for (const std::string_view line : term::Lines(view)) {
    if (height_ > 0 && std::cmp_greater_equal(lines.size(), height_)) break;
    const std::size_t row = lines.size();
    // Measuring is most of a frame's cost; a line the view did not change
    // is cut as before (the width changes only with a clear).
    if (!clear_ && row < last_views_.size() && last_views_[row] == line) {
      lines.push_back(last_[row]);
    } else {
      lines.push_back(width_ > 0 ? Cut(line, width_) : std::string(line));
    }
    views.emplace_back(line);
  }

  // Terminals that know synchronized output show the frame at once, never
  // half drawn; the others ignore the two sequences.
  static constexpr std::string_view kBegin = "\x1b[?2026h";
  static constexpr std::string_view kEnd = "\x1b[?2026l";
  buffer_.assign(kBegin);
  if (clear_) buffer_ += "\x1b[2J";
  static const std::string kBlank;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    // After a clear, and below the last frame's end, the screen is blank.
    const std::string& before = clear_ || row >= last_.size() ? kBlank : last_[row];
    if (lines[row] == before) continue;
    moveTo(buffer_, row);
    buffer_ += lines[row];
    buffer_ += "\x1b[0m";
    // A line as wide as the terminal leaves the cursor on its last column,
    // where erasing to the end of the line would take its last character.
    if (width_ <= 0 || Width(lines[row]) < width_) buffer_ += "\x1b[K";
  }
  if (!clear_) {
    for (std::size_t row = lines.size(); row < last_.size(); ++row) {
      if (last_[row].empty()) continue;
      moveTo(buffer_, row);
      buffer_ += "\x1b[2K";
    }
  }
  last_ = std::move(lines);
  last_views_ = std::move(views);
  clear_ = false;
  if (buffer_.size() == kBegin.size()) return;
  buffer_ += kEnd;
  WriteAll(fd_, buffer_);
}

}  // namespace sorvane::term
