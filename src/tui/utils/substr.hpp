#pragma once

// Cutting texts to a number of terminal columns, and the characters (code
// points) the text controls count in.

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::tui::utils {

// `text` cut to at most `n` display columns, ending in "…" when cut. The text
// comes back unchanged when it is empty, when `n` <= 0 or when it fits. The
// display width is term::Width: East Asian wide characters take 2 columns,
// zero-width characters 0, escape sequences none.
std::string Substr(std::string_view text, int n);

// `text` cut from the left to at most `n` display columns, starting with "…"
// when cut; unchanged under the same conditions as Substr.
std::string SubstrLeft(std::string_view text, int n);

// The characters of `text` in order, each as the bytes that encode it. A byte
// that does not start a valid UTF-8 sequence is a character of its own, so
// joining the pieces always gives `text` back.
std::vector<std::string_view> Chars(std::string_view text);

// The number of characters of `text`, counted as Chars does.
int CharCount(std::string_view text);

}  // namespace sorvane::tui::utils
