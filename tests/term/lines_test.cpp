/*
 * Tests Lines, which splits text at each "\n" and nowhere else. A trailing break yields a final
 * empty line, empty text yields one empty line, and a "\r" before the break stays on its line.
 */
#include "term/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::term {
namespace {

TEST(LinesTest, SplitsAtEveryBreak) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {"one\n", {"one", ""}},
      {"\n", {"", ""}},
      {"one\ntwo", {"one", "two"}},
      {"one\n\n\nfour", {"one", "", "", "four"}},
      {"\r\n", {"\r", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::vector<std::string_view> lines;
    for (const std::string_view line : Lines(c.text)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace sorvane::term
