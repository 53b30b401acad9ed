/*
 * Checks the header: a heavy rule, a line with the title at the left and breadcrumbs at the right,
 * then another heavy rule, all at the width given by Resize. SetBusy adds " - ⌛" after the title
 * and SetFree removes it. Breadcrumbs too long for their half of the line are cut with "…".
 */
#include "tui/controls/header/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/support.hpp"

namespace sorvane::tui::header {
namespace {

using testing::Lines;
using testing::Repeat;
using testing::StripSGR;

TEST(HeaderTest, TitleLeftBreadcrumbsRightBetweenHeavyRules) {
  struct Case {
    std::string name;
    bool busy;
    std::string breadcrumbs;
    std::string want;
  };
  const Case cases[] = {
      {"free", false, "Reading > C++", "   Sorvane                Reading > C++ "},
      {"busy", true, "Reading > C++", "   Sorvane - ⌛           Reading > C++ "},
      // Cut to 40 / 2 − 2 = 18 columns.
      {"long breadcrumbs", false, "Reading > Programming languages", "   Sorvane           Reading > Program… "},
      {"no breadcrumbs", false, "", "   Sorvane                              "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The title's own two leading spaces are kept, and the line adds one more before it and one
    // space after the breadcrumbs.
    HeaderModel header("BooksHeader", "  Sorvane");
    header.Resize(40);
    header.SetBreadcrumbs(c.breadcrumbs);
    if (c.busy) header.SetBusy();
    EXPECT_EQ(header.Busy(), c.busy);
    const std::string view = header.View();
    EXPECT_EQ(Lines(StripSGR(view)), (std::vector<std::string>{Repeat("━", 40), c.want, Repeat("━", 40)}));
    // Rules in colour 5, texts bold in colour 3.
    EXPECT_EQ(view.rfind("\x1b[35m━", 0), 0u);
    EXPECT_NE(view.find("\x1b[1m\x1b[33m  Sorvane"), std::string::npos) << view;
  }
}

TEST(HeaderTest, SetFreeRemovesTheBusyMarker) {
  HeaderModel header("BooksHeader", "Title");
  header.Resize(30);
  header.SetBusy();
  // SetFree after SetBusy clears both the flag and the drawn marker.
  header.SetFree();
  EXPECT_FALSE(header.Busy());
  EXPECT_EQ(StripSGR(header.View()).find("⌛"), std::string::npos);
}

}  // namespace
}  // namespace sorvane::tui::header
