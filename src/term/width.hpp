#pragma once

#include <string>
#include <string_view>

// Measuring and shaping text in terminal columns. Everything here works on
// UTF-8 as it comes: escape sequences take no room and are never split, and
// bytes that are not valid UTF-8 are kept and take one column each.
namespace sorvane::term {

// Display columns of `text`: East Asian wide and fullwidth characters
// (emoji with default emoji presentation among them) take 2, combining marks,
// zero-width and control characters (line breaks included) take 0, escape
// sequences (CSI up to its final byte, OSC/DCS up to BEL or ST, two-byte ESC
// sequences) take 0, every other character and every invalid byte takes 1.
// The widths are those of one code point at a time, as terminals advance the
// cursor, with one exception that terminals make too: a pictograph of one
// column followed by U+FE0F (emoji presentation, as in 🗺️ and ✉️) takes 2,
// and the two are measured, cut and wrapped as one character.
int Width(std::string_view text);

// The widest line of `text` (lines split at "\n").
int MaxLineWidth(std::string_view text);

// `text` cut to at most `columns` display columns. Escape sequences are kept
// whole, also those after the cut (so a closing reset survives), and so are
// zero-width characters that directly follow the last kept character. A wide
// character that would straddle the limit is dropped. `columns` <= 0 keeps
// only the escape sequences.
std::string Cut(std::string_view text, int columns);

// `text` wrapped to lines of at most `width` display columns, joined with
// "\n". Existing line breaks stay. Lines are broken at spaces: the run of
// spaces where a break falls is dropped, other spaces stay as written. A word
// wider than `width` starts on a line of its own and is broken wherever it
// reaches the width. A single character wider than `width` still gets a line
// of its own (that line is then wider than `width`). `width` <= 0 returns the
// text unchanged.
std::string Wrap(std::string_view text, int width);

}  // namespace sorvane::term
