#include "tui/utils/emphasis.hpp"

#include <algorithm>

#include "term/text.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::utils {

std::string Emphasise(std::string_view text, const std::vector<Span>& spans, int columns, const term::Style& plain,
                      const term::Style& emphasis, term::ColorProfile profile) {
  // Each piece is cleaned on its own: cleaning works character by character
  // and the spans fall between characters, so the pieces join up to the
  // cleaned whole.
  struct Piece {
    std::string text;
    bool emphasised = false;
  };
  std::vector<Piece> pieces;
  std::size_t at = 0;
  for (const Span& span : spans) {
    const std::size_t begin = std::clamp(span.Begin, at, text.size());
    const std::size_t end = std::clamp(span.End, begin, text.size());
    if (begin > at) pieces.push_back({term::Printable(text.substr(at, begin - at), term::Breaks::kReplace), false});
    if (end > begin) pieces.push_back({term::Printable(text.substr(begin, end - begin), term::Breaks::kReplace), true});
    at = end;
  }
  if (at < text.size()) pieces.push_back({term::Printable(text.substr(at), term::Breaks::kReplace), false});

  std::string whole;
  for (const Piece& piece : pieces) whole += piece.text;
  const std::string cut = Substr(whole, columns);
  // A cut text is a prefix of the whole followed by the ellipsis.
  const bool was_cut = cut.size() != whole.size() || cut != whole;
  std::size_t keep = was_cut ? cut.size() - std::string_view("…").size() : whole.size();

  std::string out;
  for (const Piece& piece : pieces) {
    if (keep == 0) break;
    const std::size_t n = std::min(keep, piece.text.size());
    keep -= n;
    out += (piece.emphasised ? emphasis : plain).Render(std::string_view(piece.text).substr(0, n), profile);
  }
  if (was_cut) out += plain.Render("…", profile);
  return out;
}

}  // namespace sorvane::tui::utils
