/*
 * Checks the three-line footer: a heavy rule, the input line with "Help: ?" at its right, and a
 * filter line. On the filter line, position and status sit at the left and the filters, joined by
 * ", " or "No filters applied" when there are none, sit at the right. Texts are cut with "…" to
 * fit the width given by Resize and are not cut when no width was given. StartInputMode opens the
 * input with a prompt, a text and a limit, and StopInputMode resets all of them.
 */
#include "tui/controls/footer/footer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/support.hpp"

namespace sorvane::tui::footer {
namespace {

using testing::Lines;
using testing::Repeat;
using testing::StripSGR;

TEST(FooterTest, ShowsTheInputTheHintAndTheFilters) {
  struct Case {
    std::string name;
    std::vector<std::string> filters;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, "                    No filters applied  "},
      {"one", {"Query: abc"}, "                            Query: abc  "},
      {"two", {"Query: abc", "Tag: x"}, "                    Query: abc, Tag: x  "},
      // Cut to 40 − 4 columns.
      {"long", {std::string(50, 'f')}, "  " + std::string(35, 'f') + "…  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FooterModel footer("BooksFooter");
    footer.Resize(40);
    footer.SetFilters(c.filters);
    const std::string view = footer.View();
    EXPECT_EQ(Lines(StripSGR(view)),
              (std::vector<std::string>{Repeat("━", 40), std::string(31, ' ') + "Help: ?  ", c.want}));
    // The view opens with the rule in colour 5, and the hint is coloured 3 with a reset right
    // after it.
    EXPECT_EQ(view.rfind("\x1b[35m━", 0), 0u);
    EXPECT_NE(view.find("\x1b[33mHelp: ?\x1b[0m"), std::string::npos);
    // Colour 2 appears somewhere in the view; the test does not pin which part carries it.
    EXPECT_NE(view.find("\x1b[32m"), std::string::npos);
  }
}

// The position and a status message share the filter line with the filters,
// which keep their place at the right.
TEST(FooterTest, PositionAndStatusStandLeftOfTheFilters) {
  struct Case {
    std::string name;
    std::string position;
    std::string status;
    std::string want;
  };
  // In "cut", the filters take the right 22 columns ("  No filters applied  "), leaving 18 for "
  // 4/9  " plus the status, so the status keeps 10 characters and an ellipsis.
  const Case cases[] = {
      {"position", "41/3125", "", "  41/3125           No filters applied  "},
      {"both", "4/9", "Ignored", "  4/9  Ignored      No filters applied  "},
      {"cut", "4/9", "Ignored \"n\" while the edit ran", "  4/9  Ignored \"n…  No filters applied  "},
      {"cleaned", "", "a\x1b[2Jb", "  a\uFFFD[2Jb            No filters applied  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FooterModel footer("BooksFooter");
    footer.Resize(40);
    footer.SetPosition(c.position);
    footer.SetStatus(c.status);
    // Index 2 is the filter line.
    EXPECT_EQ(Lines(StripSGR(footer.View()))[2], c.want);
  }
}

TEST(FooterTest, WithoutWidthTheFiltersAreNotCut) {
  // Without Resize the width is zero, so the 300-column filter is shown whole.
  FooterModel footer("BooksFooter");
  const std::string filter(300, 'f');
  footer.SetFilters({filter});
  EXPECT_NE(StripSGR(footer.View()).find(filter), std::string::npos);
}

TEST(FooterTest, InputModeOpensAndClosesTheInput) {
  FooterModel footer("BooksFooter");
  footer.Resize(40);
  EXPECT_EQ(footer.InputName(), "BooksFooterInput");
  EXPECT_EQ(footer.Input().Name(), "BooksFooterInput");
  // The input gets the 31 columns left of the 9-column "Help: ?  " at width 40.
  EXPECT_EQ(footer.Input().Width(), 31);

  footer.StartInputMode("Query: ", "kestrel", 100);
  EXPECT_TRUE(footer.InputMode());
  EXPECT_EQ(footer.Text(), "kestrel");
  EXPECT_EQ(footer.Input().Index(), 7);
  EXPECT_TRUE(footer.Input().Focused());
  EXPECT_EQ(Lines(StripSGR(footer.View()))[1], " Query: kestrel                Help: ?  ");
  // Traced from the cursor at 7: left to 6, Delete removes the "e" before it (cursor 5), right to
  // 6, then "!" is inserted at the end, giving "kestrl!".
  footer.MoveLeft();
  footer.Delete();
  footer.MoveRight();
  footer.Insert("!");
  EXPECT_EQ(footer.Text(), "kestrl!");

  // Stopping clears the text, the prompt, the focus and the character limit.
  footer.StopInputMode();
  EXPECT_FALSE(footer.InputMode());
  EXPECT_EQ(footer.Text(), "");
  EXPECT_EQ(footer.Input().Prompt(), "");
  EXPECT_FALSE(footer.Input().Focused());
  EXPECT_EQ(footer.Input().MaxChars(), 0);
}

}  // namespace
}  // namespace sorvane::tui::footer
