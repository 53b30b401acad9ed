#include "tui/controls/help/help.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/support.hpp"

namespace sorvane::tui::help {
namespace {

using testing::Lines;
using testing::StripSGR;

// A key bound in two contexts is one row with two texts; a window lower than
// the table shows a part of it with a line that says which, and scrolling
// stops at either end.
TEST(HelpTest, OneRowPerKeyScrollingThroughAWindowLowerThanTheTable) {
  std::vector<Binding> bindings;
  for (int i = 0; i < 8; ++i) bindings.push_back({"A", "k" + std::to_string(i), "does " + std::to_string(i)});
  bindings.push_back({"B", "k0", "other"});
  HelpModel help("Help", {"A", "B"}, bindings);
  EXPECT_FALSE(help.HelpMode());
  help.ShowHelp();
  EXPECT_TRUE(help.HelpMode());
  // The whole table: blank top border, header, separator, 8 rows, bottom.
  const std::vector<std::string> all = Lines(StripSGR(help.View()));
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[3], "   k0   does 0   other   ");

  help.Resize(40, 6);
  EXPECT_EQ(Lines(StripSGR(help.View())), (std::vector<std::string>{
                                              all[0],
                                              all[1],
                                              all[2],
                                              all[3],
                                              all[4],
                                              " ↑/↓ scroll: lines 1–5 of 12 ",
                                          }));
  help.ScrollUp();  // already at the top
  EXPECT_EQ(Lines(StripSGR(help.View()))[0], all[0]);
  for (int i = 0; i < 20; ++i) help.ScrollDown();
  EXPECT_EQ(Lines(StripSGR(help.View())), (std::vector<std::string>{
                                              all[7],
                                              all[8],
                                              all[9],
                                              all[10],
                                              all[11],
                                              " ↑/↓ scroll: lines 8–12 of 12 ",
                                          }));
  help.ScrollUp();
  EXPECT_EQ(Lines(StripSGR(help.View()))[0], all[6]);
  // Shown again, help starts at its first line.
  help.HideHelp();
  EXPECT_FALSE(help.HelpMode());
  help.ShowHelp();
  EXPECT_EQ(Lines(StripSGR(help.View()))[0], all[0]);
}

TEST(HelpTest, HeaderRowAndKeysAreBoldInColourThree) {
  const HelpModel help("Help", {"A", "B"}, {{"A", "x", "first"}, {"B", "x", "second"}, {"A", "x", "ignored"}});
  const std::vector<std::string> lines = Lines(help.View());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[1].find("\x1b[1m\x1b[33mA\x1b[0m"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("\x1b[1m\x1b[33mx\x1b[0m"), std::string::npos) << lines[3];
  // One row for the key, the first text of each context.
  EXPECT_EQ(StripSGR(lines[3]), "   x   first   second   ");
  EXPECT_EQ(lines[3].find("\x1b[1m\x1b[33mfirst"), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace sorvane::tui::help
