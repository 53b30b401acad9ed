#include "tui/utils/emphasis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::tui::utils {
namespace {

// Bold stands for the plain parts' style and reverse video for the
// emphasised ones, so that each part shows which it got.
TEST(EmphasiseTest, MarksTheSpansAfterCleaningAndCutting) {
  const term::Style plain = term::Style().Bold();
  const term::Style strong = term::Style().Reverse();
  const std::string b = "\x1b[1m", r = "\x1b[7m", end = "\x1b[0m";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Span> spans;
    int columns;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no spans", "kestrel", {}, 0, b + "kestrel" + end},
      {"a span in the middle",
       "red kestrel nest",
       {{4, 11}},
       0,
       b + "red " + end + r + "kestrel" + end + b + " nest" + end},
      {"spans at both ends", "ab cd", {{0, 2}, {3, 5}}, 0, r + "ab" + end + b + " " + end + r + "cd" + end},
      // The cut falls inside the span: its kept part keeps its style.
      {"cut inside a span", "ab kestrel", {{3, 10}}, 6, b + "ab " + end + r + "ke" + end + b + "…" + end},
      {"cut before the span", "abcdef kestrel", {{7, 14}}, 4, b + "abc" + end + b + "…" + end},
      // Control characters, a line break among them, become U+FFFD where
      // they stand: the terminal never receives them.
      {"control characters", "a\x1b[2Jb\nc", {{1, 2}}, 0, b + "a" + end + r + "\uFFFD" + end + b + "[2Jb\uFFFDc" + end},
      {"a span past the end", "abc", {{2, 9}}, 0, b + "ab" + end + r + "c" + end},
      {"wide characters", "日本語の本", {{3, 6}}, 5, b + "日" + end + r + "本" + end + b + "…" + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Emphasise(c.text, c.spans, c.columns, plain, strong, term::ColorProfile::kANSI), c.want);
  }
}

}  // namespace
}  // namespace sorvane::tui::utils
