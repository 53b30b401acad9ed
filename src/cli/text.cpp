/*
 * Turns arbitrary bytes into text that can be shown or quoted without control characters reaching
 * the terminal. Printable keeps valid UTF-8 sequences, newline and tab, and puts the replacement
 * sequence in place of each invalid byte or control character; Quote wraps the text in double
 * quotes and writes escapes instead.
 */
#include "cli/text.hpp"

#include <algorithm>

#include "sys/utf8.hpp"

namespace sorvane::cli {

namespace {

// A control character: C0, DEL, or C1 (U+0080-U+009F, 0xC2 0x80-0x9F).
bool isControl(std::string_view text, size_t i, size_t length) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (length == 1) return b0 < 0x20 || b0 == 0x7F;
  return length == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

bool plainASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string Printable(std::string_view text) {
  // Most text is printable ASCII and is taken as it is.
  if (plainASCII(text)) return std::string(text);
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = sys::Utf8SequenceLength(text, i);
    // A length of 0 marks a byte that starts no valid sequence: it gets one replacement, and the
    // walk moves on by a single byte.
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    const bool kept = !isControl(text, i, n) || text[i] == '\n' || text[i] == '\t';
    out += kept ? text.substr(i, n) : kReplacement;
    i += n;
  }
  return out;
}

std::string Quote(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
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
      // An invalid byte or a control sequence is written by its first byte only, so 0x1B becomes
      // "\x1b"; the rest of a longer sequence is met on the next turns.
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

}  // namespace sorvane::cli
