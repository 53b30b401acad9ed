/*
 * Tests Renderer, which turns a view string into escape sequences for a screen of a set size.
 * PipeRenderer lets a test read back each frame's exact bytes. The first test checks that after a
 * full first frame only changed lines are rewritten. The second feeds the frames to a VtScreen to
 * check what ends up visible.
 */
#include "term/renderer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "support/pty_screen.hpp"

namespace sorvane::term {
namespace {

// A renderer drawing into a pipe, so that each frame's bytes can be read
// back whole the moment Render returns.
class PipeRenderer {
 public:
  // fds_ is declared before renderer_, so the pipe already exists when renderer_ is built on its
  // write end.
  PipeRenderer() : fds_(openPipe()) {}
  ~PipeRenderer() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  PipeRenderer(const PipeRenderer&) = delete;
  PipeRenderer& operator=(const PipeRenderer&) = delete;

  Renderer& renderer() { return renderer_; }
  // The bytes of the frames drawn since the last call.
  std::string Written() {
    std::string bytes;
    char buffer[4096];
    // The read end is non-blocking, so the loop stops once the pipe is empty instead of waiting
    // for more bytes.
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  static std::array<int, 2> openPipe() {
    std::array<int, 2> fds{-1, -1};
    if (::pipe(fds.data()) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return fds;
  }

  std::array<int, 2> fds_;
  // Must stay after fds_, since members are built in declaration order.
  Renderer renderer_{fds_[1]};
};

// Each frame is wrapped in these two markers. A render with nothing to change writes nothing at
// all, not even the markers.
std::string frame(std::string_view body) { return "\x1b[?2026h" + std::string(body) + "\x1b[?2026l"; }

TEST(RendererTest, RewritesOnlyTheLinesThatChanged) {
  PipeRenderer out;
  out.renderer().Resize(20, 5);
  struct Step {
    const char* name;
    const char* view;
    std::string want;
  };
  const Step steps[] = {
      {"first frame: cleared, every line drawn", "one\ntwo\nthree",
       frame("\x1b[2J\x1b[1;1Hone\x1b[0m\x1b[K\x1b[2;1Htwo\x1b[0m\x1b[K\x1b[3;1Hthree\x1b[0m\x1b[K")},
      {"one line changed", "one\nTWO\nthree", frame("\x1b[2;1HTWO\x1b[0m\x1b[K")},
      {"nothing changed", "one\nTWO\nthree", ""},
      {"a line added", "one\nTWO\nthree\nfour", frame("\x1b[4;1Hfour\x1b[0m\x1b[K")},
      {"lines gone are erased, blank ones left alone", "one\n\nthree", frame("\x1b[2;1H\x1b[0m\x1b[K\x1b[4;1H\x1b[2K")},
      {"shorter view", "one", frame("\x1b[3;1H\x1b[2K")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    out.renderer().Render(step.view);
    EXPECT_EQ(out.Written(), step.want);
  }

  // After a size change the screen is cleared and drawn whole.
  out.renderer().Resize(3, 5);
  out.renderer().Render("one");
  // When the text fills the whole row, as "one" does at width 3, the frame has no clear-to-end
  // after it.
  EXPECT_EQ(out.Written(), frame("\x1b[2J\x1b[1;1Hone\x1b[0m"));
}

TEST(RendererTest, FramesFitTheScreen) {
  struct Step {
    const char* name;
    const char* view;
    std::string want;
  };
  const Step steps[] = {
      {"long lines cut at the width", "abcdefghijklmnop\nshort", "abcdefghij\nshort"},
      // Writing the last column of the last line must neither scroll nor lose
      // that column.
      {"every cell filled", "0123456789\nabcdefghij\nABCDEFGHIJ", "0123456789\nabcdefghij\nABCDEFGHIJ"},
      {"taller than the screen", "1\n2\n3\n4\n5", "1\n2\n3"},
      {"wide characters cut whole", "日本語日本語\n日本語日本語x", "日本語日本\n日本語日本"},
      {"styled text", "\x1b[1mbold\x1b[0m plain", "bold plain"},
  };
  PipeRenderer out;
  // The screen keeps its contents between steps, so each step checks that the renderer's changes
  // alone give the expected text.
  testing::VtScreen screen(10, 3);
  out.renderer().Resize(10, 3);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    out.renderer().Render(step.view);
    screen.Feed(out.Written());
    EXPECT_EQ(screen.Text(), step.want);
  }
  // Column 3 is the last letter of "bold" and column 4 is the blank after the reset, so bold ends
  // exactly where the view's reset does.
  EXPECT_TRUE(screen.StyleAt(0, 3).bold);
  EXPECT_FALSE(screen.StyleAt(0, 4).bold);
  EXPECT_FALSE(screen.StyleAt(0, 5).bold);
}

}  // namespace
}  // namespace sorvane::term
