/*
 * Checks the error view model: an ErrorMsg makes it keep the error and return a command whose
 * message switches the shell to the error view. Its View prints "Error: " and the message, wrapped
 * at the width taken from the last WindowSizeMsg. A key then quits, goes back to the book listing
 * while dropping the error, or does nothing.
 */
#include "tui/views/errorview/errorview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/msgs/msgs.hpp"
#include "tui/support.hpp"

namespace sorvane::tui::errorview {
namespace {

using testing::Lines;
using testing::RunAs;
using testing::StripSGR;

TEST(ErrorViewTest, ErrorIsKeptAndSwitchesTheShellToThisView) {
  static const errors::Sentinel kNotFound{"bookmark not found"};
  Model view;
  // The size message goes first so the view has a width of 30 to wrap at when the error arrives;
  // its command is not needed here.
  std::tie(view, std::ignore) = view.Update(term::WindowSizeMsg{30, 10});
  auto [next, cmd] =
      view.Update(msgs::ErrorMsg{errors::Error::Wrap("error removing bookmark: %w", errors::Error(kNotFound))});
  const auto switched = RunAs<msgs::ViewMsg>(cmd);
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->value, msgs::ViewError);
  ASSERT_TRUE(next.Err());
  // The sentinel sits inside a wrapping error, so Is has to look through the wrap to match it.
  EXPECT_TRUE(next.Err()->Is(kNotFound));
  EXPECT_EQ(next.Width(), 30);
  // Wrapped at the width.
  EXPECT_EQ(Lines(StripSGR(next.View())), (std::vector<std::string>{
                                              "Error: error removing         ",
                                              "bookmark: bookmark not found  ",
                                              "",
                                              "esc: back to the listing · q: ",
                                              "quit                          ",
                                          }));
}

TEST(ErrorViewTest, WidthZeroDoesNotWrap) {
  // No size message was sent, so the width stays zero and the 207-column line "Error: " plus 200
  // x's comes out whole.
  const auto [view, cmd] = Model().Update(msgs::ErrorMsg{errors::Error::New(std::string(200, 'x'))});
  EXPECT_EQ(Lines(StripSGR(view.View())).front(), "Error: " + std::string(200, 'x'));
}

TEST(ErrorViewTest, QuitsOnQAndCtrlCAndGoesBackOnEscAndEnter) {
  enum class Does { kNothing, kQuit, kBack };
  struct Case {
    term::KeyMsg key;
    Does does;
  };
  // Only lowercase "q" quits, and a paste whose text is "q" (the third field set) does nothing, so
  // pasted text cannot end the session.
  const Case cases[] = {
      {{"q", "q"}, Does::kQuit},
      {{"ctrl+c", ""}, Does::kQuit},
      {{"Q", "Q"}, Does::kNothing},
      {{"esc", ""}, Does::kBack},
      {{"enter", ""}, Does::kBack},
      {{"x", "x"}, Does::kNothing},
      {{"paste", "q", true}, Does::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.Key);
    // Each key starts from a fresh model holding an error, so one case's key cannot change what
    // the next case sees.
    const auto [shown, ignored] = Model().Update(msgs::ErrorMsg{errors::Error::New("refused")});
    const auto [view, cmd] = shown.Update(c.key);
    // A key that does nothing returns an empty command rather than one that yields no message.
    EXPECT_EQ(static_cast<bool>(cmd), c.does != Does::kNothing);
    EXPECT_EQ(RunAs<term::QuitMsg>(cmd).has_value(), c.does == Does::kQuit);
    const auto back = RunAs<msgs::ViewMsg>(cmd);
    EXPECT_EQ(back.has_value(), c.does == Does::kBack);
    if (back) {
      EXPECT_EQ(back->value, msgs::ViewBooks);
    }
    // Going back forgets the error: a session quit later ends normally.
    EXPECT_EQ(view.Err().has_value(), c.does != Does::kBack);
  }
}

}  // namespace
}  // namespace sorvane::tui::errorview
