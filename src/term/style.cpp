/*
 * Turns text into styled, padded, aligned and optionally bordered terminal lines. Render first
 * asks block for lines of one width: tabs and carriage returns are normalized, the text is wrapped
 * to an inner width or measured, and each line is cut, aligned, padded and styled with sequences
 * from textStyle. Render then frames those lines with border glyphs, cuts each to the maximum
 * width and joins them with line breaks. Every setter is const and returns the changed Style, so
 * styles are built by chaining.
 */
#include "term/style.hpp"

#include <algorithm>

#include "term/lines.hpp"
#include "term/width.hpp"

namespace sorvane::term {
namespace {

// Tabs and carriage returns have no width of their own but move the cursor;
// replacing them keeps what is measured equal to what is shown.
std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      out.append(4, ' ');
    } else if (c != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
      out += c;
    }
  }
  return out;
}

// Lets callers skip normalize's copy for the usual text, which has neither character.
bool needsNormalizing(std::string_view text) {
  return text.find('\t') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// A count of zero or less gives an empty string.
std::string repeat(std::string_view glyph, int times) {
  std::string out;
  if (times <= 0) return out;
  out.reserve(glyph.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out.append(glyph);
  return out;
}

// With no sequence or no text, only the text is appended, so an unstyled or empty piece adds no
// reset.
void appendStyled(std::string& out, std::string_view sgr, std::string_view text) {
  if (sgr.empty() || text.empty()) {
    out.append(text);
    return;
  }
  out.append(sgr);
  out.append(text);
  out.append(kResetSequence);
}

// Colours outside the basic palette mean the terminal's own colour.
std::int8_t paletteIndex(int color) { return static_cast<std::int8_t>(color >= 0 && color <= 15 ? color : -1); }

}  // namespace

// Only the kANSI profile and the 16 palette colours give a sequence: colour 3 gives code 33, and
// colour 12 gives 90 + 4 = 94. Anything else gives an empty string.
std::string ForegroundSequence(int color, ColorProfile profile) {
  if (profile != ColorProfile::kANSI || color < 0 || color > 15) return {};
  const int code = color < 8 ? 30 + color : 90 + color - 8;
  std::string out = "\x1b[";
  out += std::to_string(code);
  out += 'm';
  return out;
}

Style Style::Bold(bool on) const { return with(&Style::bold_, on); }

Style Style::Underline(bool on) const { return with(&Style::underline_, on); }

Style Style::Reverse(bool on) const { return with(&Style::reverse_, on); }

Style Style::Foreground(int color) const { return with(&Style::foreground_, paletteIndex(color)); }

// Negative padding counts as zero.
Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.padding_top_ = std::max(top, 0);
  s.padding_right_ = std::max(right, 0);
  s.padding_bottom_ = std::max(bottom, 0);
  s.padding_left_ = std::max(left, 0);
  return s;
}

Style Style::Padding(int vertical, int horizontal) const { return Padding(vertical, horizontal, vertical, horizontal); }

Style Style::Width(int columns) const { return with(&Style::width_, std::max(columns, 0)); }

Style Style::MaxWidth(int columns) const { return with(&Style::max_width_, std::max(columns, 0)); }

Style Style::Align(Alignment alignment) const { return with(&Style::align_, alignment); }

// Only the address of set is kept, so the set must outlive this Style and every copy of it.
Style Style::Border(const BorderSet& set, BorderSides sides) const {
  Style s = *this;
  s.border_ = &set;
  s.border_sides_ = sides;
  return s;
}

Style Style::BorderForeground(int color) const { return with(&Style::border_foreground_, paletteIndex(color)); }

// Under kNone nothing is emitted. Other profiles get bold, underline and reverse, but a colour
// only under kANSI.
std::string Style::textStyle(ColorProfile profile) const {
  std::string sgr;
  if (profile == ColorProfile::kNone) return sgr;
  if (bold_) sgr += "\x1b[1m";
  if (underline_) sgr += "\x1b[4m";
  if (reverse_) sgr += "\x1b[7m";
  sgr += ForegroundSequence(foreground_, profile);
  return sgr;
}

int Style::naturalWidth(std::string_view text) const {
  const int widest = needsNormalizing(text) ? MaxLineWidth(normalize(text)) : MaxLineWidth(text);
  return padding_left_ + widest + padding_right_;
}

// width is the block's full width including horizontal padding, or negative to take the widest
// line's width with no wrapping. Every returned line is padding_left_ + inner + padding_right_
// columns wide.
std::vector<std::string> Style::block(std::string_view raw, int width, ColorProfile profile) const {
  std::string normalized;
  std::string_view text = raw;
  if (needsNormalizing(raw)) {
    normalized = normalize(raw);
    text = normalized;
  }
  std::string wrapped;
  int inner;
  if (width >= 0) {
    // For example, width 10 with padding 2 left and 1 right leaves 7 columns. With inner 0 nothing
    // is wrapped, and each line is cut to nothing below.
    inner = std::max(width - padding_left_ - padding_right_, 0);
    // One line that fits, as most cells are, is its own wrapping.
    const bool fits = text.find('\n') == std::string_view::npos && term::Width(text) <= inner;
    if (inner > 0 && !fits) {
      wrapped = Wrap(text, inner);
      text = wrapped;
    }
  } else {
    // Without a width, no line is wider than inner, so no line is cut below.
    inner = MaxLineWidth(text);
  }

  const std::string sgr = textStyle(profile);
  const int full = padding_left_ + inner + padding_right_;
  std::vector<std::string> lines;
  const int rows = padding_top_ + padding_bottom_ + 1;
  lines.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < padding_top_; ++i) lines.emplace_back(static_cast<std::size_t>(full), ' ');
  for (std::string_view line : Lines(text)) {
    std::string cut;
    int line_width = term::Width(line);
    if (line_width > inner) {
      cut = Cut(line, inner);
      line = cut;
      line_width = term::Width(line);
    }
    const int gap = inner - line_width;
    // Centring puts the odd column on the right: a gap of 5 gives 2 spaces before the text and 3
    // after it.
    const int before = align_ == Alignment::kRight ? gap : align_ == Alignment::kCenter ? gap / 2 : 0;
    std::string out;
    out.reserve(line.size() + sgr.size() + kResetSequence.size() + static_cast<std::size_t>(full));
    const int left = padding_left_ + before;
    const int right = gap - before + padding_right_;
    out.append(static_cast<std::size_t>(left), ' ');
    appendStyled(out, sgr, line);
    out.append(static_cast<std::size_t>(right), ' ');
    lines.push_back(std::move(out));
  }
  for (int i = 0; i < padding_bottom_; ++i) lines.emplace_back(static_cast<std::size_t>(full), ' ');
  return lines;
}

std::string Style::Render(std::string_view text, ColorProfile profile) const {
  std::vector<std::string> lines = block(text, width_ > 0 ? width_ : -1, profile);
  // All block lines have the same width, so the first one sizes the top and bottom edges.
  const int block_width = lines.empty() ? 0 : term::Width(lines.front());

  std::string out;
  auto emit = [&](std::string line) {
    // The cut comes after the border is added, so a small maximum width can take off the right
    // border.
    if (max_width_ > 0) line = Cut(line, max_width_);
    out.append(line);
    out += '\n';
  };
  if (border_ == nullptr) {
    for (std::string& line : lines) emit(std::move(line));
  } else {
    const BorderSet& b = *border_;
    const BorderSides& on = border_sides_;
    const std::string color = ForegroundSequence(border_foreground_, profile);
    auto edge = [&](std::string_view left, std::string_view fill, std::string_view right) {
      std::string glyphs;
      if (on.left) glyphs.append(left);
      glyphs += repeat(fill, block_width);
      if (on.right) glyphs.append(right);
      std::string line;
      appendStyled(line, color, glyphs);
      return line;
    };
    std::string left;
    std::string right;
    if (on.left) appendStyled(left, color, b.left);
    if (on.right) appendStyled(right, color, b.right);
    if (on.top) emit(edge(b.top_left, b.top, b.top_right));
    for (const std::string& line : lines) emit(std::string(left).append(line).append(right));
    if (on.bottom) emit(edge(b.bottom_left, b.bottom, b.bottom_right));
  }
  // Drops the line break after the last line; an empty block gives an empty string.
  if (!out.empty()) out.pop_back();
  return out;
}

// The profile comes from StdoutColorProfile.
std::string Style::Render(std::string_view text) const { return Render(text, StdoutColorProfile()); }

}  // namespace sorvane::term
