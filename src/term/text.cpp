#include "term/text.hpp"

#include <algorithm>

#include "sys/utf8.hpp"

namespace sorvane::term {

namespace {

// A control character: C0, DEL, C1 (U+0080-U+009F, 0xC2 0x80-0x9F), or a
// text direction control (embeddings and overrides U+202A-U+202E, 0xE2 0x80
// 0xAA-0xAE; isolates U+2066-U+2069, 0xE2 0x81 0xA6-0xA9), which would
// reorder what is shown around a stored name.
bool isControl(std::string_view text, size_t i, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (length == 1) return byte(0) < 0x20 || byte(0) == 0x7F;
  if (length == 2) return byte(0) == 0xC2 && byte(1) < 0xA0;
  if (length != 3 || byte(0) != 0xE2) return false;
  return (byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) ||
         (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9);
}

bool plainASCII(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string Printable(std::string_view text, Breaks breaks) {
  // Most text is printable ASCII and is taken as it is.
  if (plainASCII(text)) return std::string(text);
  const bool keep_breaks = breaks == Breaks::kKeep;
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = sys::Utf8SequenceLength(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    const bool kept = !isControl(text, i, n) || (keep_breaks && (text[i] == '\n' || text[i] == '\t'));
    out += kept ? text.substr(i, n) : kReplacement;
    i += n;
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t n = sys::Utf8SequenceLength(text, i);
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n > 0 && !isControl(text, i, n)) {
      out += text.substr(i, n);
      i += n;
      continue;
    } else {
      constexpr std::string_view kHex = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace sorvane::term
