#pragma once

#include <string_view>

namespace sorvane::term {

// The glyphs of a box. Every glyph is one column wide. The middle_* glyphs are
// where separator lines meet: middle_left/middle_right where a row separator
// meets the left/right side, middle_top/middle_bottom where a column
// separator meets the top/bottom border, middle where two separators cross.
struct BorderSet {
  std::string_view top, bottom, left, right;
  std::string_view top_left, top_right, bottom_left, bottom_right;
  std::string_view middle_left, middle_right, middle, middle_top, middle_bottom;
};

inline constexpr BorderSet kRoundedBorder{"─", "─", "│", "│", "╭", "╮", "╰", "╯", "├", "┤", "┼", "┬", "┴"};
inline constexpr BorderSet kNormalBorder{"─", "─", "│", "│", "┌", "┐", "└", "┘", "├", "┤", "┼", "┬", "┴"};
inline constexpr BorderSet kHeavyBorder{"━", "━", "┃", "┃", "┏", "┓", "┗", "┛", "┣", "┫", "╋", "┳", "┻"};
// Takes the room of a border but draws nothing.
inline constexpr BorderSet kHiddenBorder{" ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " "};

// Which sides of a border are drawn.
struct BorderSides {
  bool top = true;
  bool right = true;
  bool bottom = true;
  bool left = true;
};

}  // namespace sorvane::term
