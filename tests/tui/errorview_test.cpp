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
  std::tie(view, std::ignore) = view.Update(term::WindowSizeMsg{30, 10});
  auto [next, cmd] =
      view.Update(msgs::ErrorMsg{errors::Error::Wrap("error removing bookmark: %w", errors::Error(kNotFound))});
  const auto switched = RunAs<msgs::ViewMsg>(cmd);
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->value, msgs::ViewError);
  ASSERT_TRUE(next.Err());
  EXPECT_TRUE(next.Err()->Is(kNotFound));
  EXPECT_EQ(next.Width(), 30);
  // Wrapped at the width.
  EXPECT_EQ(Lines(StripSGR(next.View())), (std::vector<std::string>{
                                              "Error: error removing         ",
                                              "bookmark: bookmark not found  ",
                                          }));
}

TEST(ErrorViewTest, WidthZeroDoesNotWrap) {
  const auto [view, cmd] = Model().Update(msgs::ErrorMsg{errors::Error::New(std::string(200, 'x'))});
  EXPECT_EQ(StripSGR(view.View()), "Error: " + std::string(200, 'x'));
}

TEST(ErrorViewTest, QuitsOnQAndCtrlCOnly) {
  struct Case {
    term::KeyMsg key;
    bool quits;
  };
  const Case cases[] = {
      {{"q", "q"}, true},   {{"ctrl+c", ""}, true},        {{"Q", "Q"}, false},
      {{"esc", ""}, false}, {{"paste", "q", true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.Key);
    const auto [view, cmd] = Model().Update(c.key);
    EXPECT_EQ(static_cast<bool>(cmd), c.quits);
    EXPECT_EQ(RunAs<term::QuitMsg>(cmd).has_value(), c.quits);
  }
}

}  // namespace
}  // namespace sorvane::tui::errorview
