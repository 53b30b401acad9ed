#pragma once

// A cell whose matched parts stand out: the text is cleaned and cut as every
// cell is, and the parts a search matched are drawn in a style of their own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "term/console.hpp"
#include "term/style.hpp"

namespace sorvane::tui::utils {

// A byte range [Begin, End) of a text.
struct Span {
  std::size_t Begin = 0;
  std::size_t End = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// `text` made printable on one line (term::Printable with its breaks
// replaced), cut with Substr to `columns` (no cut when 0 or less), the bytes
// of `spans` (in order, not overlapping; parts past the text are ignored)
// drawn in `emphasis`, the rest in `plain`. Only the attributes and colour
// of the two styles are used.
std::string Emphasise(std::string_view text, const std::vector<Span>& spans, int columns, const term::Style& plain,
                      const term::Style& emphasis, term::ColorProfile profile);

}  // namespace sorvane::tui::utils
