#include "tui/controls/help/help.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/support.hpp"

namespace sorvane::tui::help {
namespace {

using testing::Lines;
using testing::StripSGR;

TEST(HelpTest, BooksHelpListsEveryKeyOnceWithItsContexts) {
  HelpModel help("BooksHelp", BooksContexts(), BooksBindings());
  EXPECT_EQ(BooksBindings().size(), 23u);
  EXPECT_FALSE(help.HelpMode());
  help.ShowHelp();
  EXPECT_TRUE(help.HelpMode());
  const std::string blank(66, ' ');
  EXPECT_EQ(Lines(StripSGR(help.View())), (std::vector<std::string>{
                                              blank,
                                              "               Listing                    Input                   ",
                                              blank,
                                              "   up          Previous book                                      ",
                                              "   down        Next book                                          ",
                                              "   ctrl+up     Move book up                                       ",
                                              "   ctrl+down   Move book down                                     ",
                                              "   left        Move to parent folder      Move to previous char   ",
                                              "   right       Move to folder children    Move to next char       ",
                                              "   enter       Open bookmark or folder    Confirm input           ",
                                              "   s           Search bookmarks/folders                           ",
                                              "   c           Clear filters                                      ",
                                              "   r           Reload books                                       ",
                                              "   u           Edit URL                                           ",
                                              "   n           Edit name                                          ",
                                              "   +           Add folder                                         ",
                                              "   b           Add bookmark                                       ",
                                              "   t           Add tag                                            ",
                                              "   T           Remove tag                                         ",
                                              "   p           Change parent                                      ",
                                              "   P           Remove parent                                      ",
                                              "   q           Quit                                               ",
                                              "   esc                                    Cancel input            ",
                                              blank,
                                          }));
  help.HideHelp();
  EXPECT_FALSE(help.HelpMode());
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
