#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/border.hpp"
#include "term/console.hpp"

namespace sorvane::term {

enum class Alignment : std::uint8_t { kLeft, kCenter, kRight };

// How a block of text is drawn: attributes and colour of the text, padding,
// width, alignment, border. A small value; every setter returns a changed
// copy, so styles chain (`Style().Bold().Padding(0, 1)`) and can be shared.
class Style {
 public:
  Style Bold(bool on = true) const;
  Style Underline(bool on = true) const;
  Style Reverse(bool on = true) const;
  // Index into the terminal's basic palette, 0-15 (2 green, 9 bright red);
  // any other value means the terminal's own colour.
  Style Foreground(int color) const;
  // Blank columns and lines around the text, inside the border. Negative
  // values count as 0.
  Style Padding(int top, int right, int bottom, int left) const;
  Style Padding(int vertical, int horizontal) const;
  // Width of the block in columns, padding included, border not: the text
  // wraps at the width less the padding and every line is filled up to the
  // width. A width narrower than the padding still leaves the padding (the
  // block is then wider). 0 or below: no width, the block is as wide as its
  // widest line.
  Style Width(int columns) const;
  // Every rendered line, border included, is cut to at most this many
  // columns. 0 or below: no limit.
  Style MaxWidth(int columns) const;
  // Where lines narrower than the block sit; centring puts an odd blank
  // column on the right.
  Style Align(Alignment alignment) const;
  // The style keeps a reference: `set` must outlive it (the k*Border sets do).
  Style Border(const BorderSet& set, BorderSides sides = {}) const;
  // Palette colour of the border, as Foreground.
  Style BorderForeground(int color) const;

  bool bold() const { return bold_; }
  bool underline() const { return underline_; }
  bool reverse() const { return reverse_; }
  int foreground() const { return foreground_; }  // -1: none
  int width() const { return width_; }
  int max_width() const { return max_width_; }
  Alignment align() const { return align_; }

  // `text` drawn in this style: lines joined with "\n", no line break at the
  // end. Colour and attributes are written as SGR sequences, each styled line
  // closed with a reset, only when `profile` is kANSI; padding, alignment and
  // border are drawn in every profile. Tabs become four blanks and "\r\n" a
  // line break, so that widths add up on the screen.
  std::string Render(std::string_view text, ColorProfile profile) const;
  // Render for this process's standard output (StdoutColorProfile).
  std::string Render(std::string_view text) const;

 private:
  friend class Table;

  template <class T>
  Style with(T Style::* field, T value) const {
    Style s = *this;
    s.*field = value;
    return s;
  }

  // The text with padding and alignment, every line of the same width: the
  // given width when it is 0 or more (wrapping the text inside the padding),
  // otherwise the widest line plus the padding.
  std::vector<std::string> block(std::string_view raw, int width, ColorProfile profile) const;
  // The width block() gives when no width is given.
  int naturalWidth(std::string_view text) const;
  // The SGR sequence that starts this style's text; empty when there is none.
  std::string textStyle(ColorProfile profile) const;

  int width_ = 0;
  int max_width_ = 0;
  int padding_top_ = 0;
  int padding_right_ = 0;
  int padding_bottom_ = 0;
  int padding_left_ = 0;
  const BorderSet* border_ = nullptr;
  BorderSides border_sides_;
  std::int8_t foreground_ = -1;
  std::int8_t border_foreground_ = -1;
  Alignment align_ = Alignment::kLeft;
  bool bold_ = false;
  bool underline_ = false;
  bool reverse_ = false;
};

// The SGR sequence for palette colour `color` (0-15) as foreground: "" when
// `profile` is kNone or the colour is outside the palette.
std::string ForegroundSequence(int color, ColorProfile profile);

inline constexpr std::string_view kResetSequence = "\x1b[0m";

}  // namespace sorvane::term
