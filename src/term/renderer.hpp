#pragma once

// Drawing whole views on a terminal, a line at a time. Internal to the
// terminal program; the benchmarks and tests draw with it directly.

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::term {

// Writes all of `bytes` to `fd`, again after an interruption or a short
// write, waiting while a non-blocking `fd` is full. False when `fd` fails.
bool WriteAll(int fd, std::string_view bytes);

class Renderer {
 public:
  // Draws on `fd`, which stays the caller's.
  explicit Renderer(int fd) : fd_(fd) {}

  // The terminal's size in columns and lines; 0 or less leaves that side
  // unlimited. Forgets the last frame: the next one starts from a cleared
  // screen.
  void Resize(int width, int height);

  // Draws `view`, lines split at "\n", in a single write: each line cut to
  // the width, only the first `height` lines, only the lines that differ
  // from the last frame rewritten, and the lines the last frame had below
  // the view's end erased. No line break is ever written, so the screen
  // never scrolls. Writes nothing when nothing changed.
  void Render(std::string_view view);

  // How many lines the last frame has.
  int Lines() const { return static_cast<int>(last_.size()); }

 private:
  int fd_;
  int width_ = 0;
  int height_ = 0;
  bool clear_ = true;
  std::vector<std::string> last_views_;  // the last frame's lines as the view gave them
  std::vector<std::string> last_;        // and as they were drawn
  std::string buffer_;
};

}  // namespace sorvane::term
