#include "term/width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>

#include "term/lines.hpp"

namespace sorvane::term {
namespace {

constexpr char kEsc = '\x1b';
// U+FE0F VARIATION SELECTOR-16, emoji presentation.
constexpr std::string_view kEmojiSelector = "\xef\xb8\x8f";

// One unit of text: a character, an invalid byte or a whole escape sequence.
struct Token {
  std::size_t size;
  int width;
  bool escape;
};

bool between(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the escape sequence that starts at text[at] (an ESC). An
// unterminated string sequence runs to the end of the text; anything that is
// not a known shape ends right after the ESC, so text is never swallowed by
// a stray ESC except inside an open string sequence.
std::size_t escapeLength(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  std::size_t i = at + 1;
  if (i >= n) return 1;
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == '[') {
    ++i;
    while (i < n && between(static_cast<unsigned char>(text[i]), 0x20, 0x3f)) ++i;
    if (i < n && between(static_cast<unsigned char>(text[i]), 0x40, 0x7e)) ++i;
    return i - at;
  }
  if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    for (++i; i < n; ++i) {
      if (text[i] == '\a') return i + 1 - at;
      if (text[i] == kEsc && i + 1 < n && text[i + 1] == '\\') return i + 2 - at;
    }
    return n - at;
  }
  while (i < n && between(static_cast<unsigned char>(text[i]), 0x20, 0x2f)) ++i;
  if (i < n && between(static_cast<unsigned char>(text[i]), 0x30, 0x7e)) return i + 1 - at;
  return 1;
}

Token next(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    if (c == kEsc) return {escapeLength(text, at), 0, true};
    return {1, (c >= 0x20 && c < 0x7f) ? 1 : 0, false};
  }
  // utf8proc decodes strictly: overlong forms, surrogates and values above
  // U+10FFFF are invalid bytes here, as everywhere else in the system.
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t decoded = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                                    static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
  if (decoded <= 0) return {1, 1, false};
  const auto len = static_cast<std::size_t>(decoded);
  const int width = utf8proc_charwidth(cp);
  // A pictograph shown as text by default (🗺, ✉) turns into a two-column
  // emoji when the emoji presentation selector follows it; the pair is one
  // unit, so that no cut or wrap parts them.
  if (width == 1 && text.substr(at + len, kEmojiSelector.size()) == kEmojiSelector &&
      utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC) {
    return {len + kEmojiSelector.size(), 2, false};
  }
  return {len, width, false};
}

// Appends the word `word` to `out`, broken into pieces of at most `width`
// columns, each after a line break except the first; `line_width` is the
// width of the line the first piece continues (0 on a fresh line) and
// receives the width of the last piece.
void hardBreak(std::string_view word, int width, std::string& out, int& line_width) {
  for (std::size_t i = 0; i < word.size();) {
    const Token t = next(word, i);
    if (t.width > 0 && line_width > 0 && line_width + t.width > width) {
      out += '\n';
      line_width = 0;
    }
    out.append(word.substr(i, t.size));
    line_width += t.width;
    i += t.size;
  }
}

void wrapLine(std::string_view line, int width, std::string& out) {
  int line_width = 0;
  bool line_has_word = false;
  std::size_t i = 0;
  while (i < line.size()) {
    // The blanks before the word: indentation for the first word, the gap
    // between two words otherwise. Either is dropped where the line breaks.
    std::size_t blanks = 0;
    while (i < line.size() && line[i] == ' ') ++i, ++blanks;
    if (i == line.size()) {
      // Trailing blanks stay as far as they fit.
      const int room = width - line_width;
      if (room > 0) out.append(std::min(blanks, static_cast<std::size_t>(room)), ' ');
      return;
    }
    std::size_t end = i;
    int word_width = 0;
    while (end < line.size() && line[end] != ' ') {
      const Token t = next(line, end);
      word_width += t.width;
      end += t.size;
    }
    const std::string_view word = line.substr(i, end - i);
    i = end;
    if (line_width + static_cast<int>(blanks) + word_width <= width) {
      out.append(blanks, ' ');
      out.append(word);
      line_width += static_cast<int>(blanks) + word_width;
    } else {
      if (line_has_word) out += '\n';
      line_width = 0;
      if (word_width <= width) {
        out.append(word);
        line_width = word_width;
      } else {
        hardBreak(word, width, out, line_width);
      }
    }
    line_has_word = true;
  }
}

}  // namespace

int Width(std::string_view text) {
  // Most of what a listing shows is printable ASCII, one column a byte: the
  // run of it is counted without decoding.
  std::size_t i = 0;
  while (i < text.size() && between(static_cast<unsigned char>(text[i]), 0x20, 0x7e)) ++i;
  int width = static_cast<int>(i);
  while (i < text.size()) {
    const Token t = next(text, i);
    width += t.width;
    i += t.size;
  }
  return width;
}

int MaxLineWidth(std::string_view text) {
  int widest = 0;
  for (const std::string_view line : Lines(text)) widest = std::max(widest, Width(line));
  return widest;
}

std::string Cut(std::string_view text, int columns) {
  std::string out;
  out.reserve(text.size());
  int width = 0;
  bool dropped = false;
  for (std::size_t i = 0; i < text.size();) {
    const Token t = next(text, i);
    const bool keep = t.escape || (!dropped && width + t.width <= columns);
    if (keep) {
      out.append(text.substr(i, t.size));
      width += t.width;
    } else {
      dropped = true;
    }
    i += t.size;
  }
  return out;
}

std::string Wrap(std::string_view text, int width) {
  if (width <= 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool first = true;
  for (const std::string_view line : Lines(text)) {
    if (!first) out += '\n';
    first = false;
    // A line that fits comes out of wrapping as it went in.
    if (Width(line) <= width) {
      out.append(line);
    } else {
      wrapLine(line, width, out);
    }
  }
  return out;
}

}  // namespace sorvane::term
