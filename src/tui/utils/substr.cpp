#include "tui/utils/substr.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <ranges>

#include "term/width.hpp"

namespace sorvane::tui::utils {
namespace {

// Bytes of the character that starts at text[at]; 1 for a byte that does not
// start a valid sequence, so that no byte is ever lost.
std::size_t charSize(std::string_view text, std::size_t at) {
  utf8proc_int32_t cp = 0;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
  const utf8proc_ssize_t n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

std::vector<std::string_view> Chars(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = charSize(text, at);
    out.push_back(text.substr(at, size));
    at += size;
  }
  return out;
}

int CharCount(std::string_view text) {
  int count = 0;
  for (std::size_t at = 0; at < text.size(); at += charSize(text, at)) ++count;
  return count;
}

std::string Substr(std::string_view text, int n) {
  if (text.empty() || n <= 0 || term::Width(text) <= n) return std::string(text);
  // Byte offsets of the ends of the first n − 1 characters; ends[i] is the
  // length of the first i + 1 characters.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size() && static_cast<int>(ends.size()) < n - 1;) {
    at += charSize(text, at);
    ends.push_back(at);
  }
  const int k = static_cast<int>(ends.size());
  std::size_t keep = k == 0 ? 0 : ends.back();
  // Wide characters make the first k characters wider than k columns; drop
  // characters from the end until they fit.
  for (int count = k; count > 0 && term::Width(text.substr(0, keep)) > k;) {
    --count;
    keep = count == 0 ? 0 : ends[static_cast<std::size_t>(count - 1)];
  }
  std::string out(text.substr(0, keep));
  out += "…";
  return out;
}

std::string SubstrLeft(std::string_view text, int n) {
  if (text.empty() || n <= 0 || term::Width(text) <= n) return std::string(text);
  // The longest end of the text that fits n − 1 columns, after the "…".
  const std::vector<std::string_view> chars = Chars(text);
  std::size_t from = text.size();
  int width = 0;
  for (const std::string_view c : std::views::reverse(chars)) {
    const int w = term::Width(c);
    if (width + w > n - 1) break;
    width += w;
    from = static_cast<std::size_t>(c.data() - text.data());
  }
  return "…" + std::string(text.substr(from));
}

}  // namespace sorvane::tui::utils
