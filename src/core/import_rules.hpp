#pragma once

// The rules by which an import makes a file's entries fit what the core
// accepts (see core/transfer.hpp).

#include <string>
#include <string_view>

namespace sorvane::detail {

// `text` made a valid tag by the import's rule: accents off, every run of
// other characters outside A-Z, a-z, 0-9, "-" and "_" one "-" between kept
// characters, at most 128 bytes. Empty when nothing is left.
std::string cleanTag(std::string_view text);

enum class TextKind {
  kLine,   // names and tags: one line
  kLines,  // descriptions: tabs and line breaks kept
};

// `text` as the import stores it, the same whatever the file's format:
// invalid UTF-8, NUL and the other C0 and C1 control characters become
// U+FFFD, except white space: tab, line feed and carriage return are kept
// in kLines text (CR LF and a lone CR become LF), and become one space each
// in kLine text.
std::string cleanText(std::string_view text, TextKind kind);

// `url` as browsers read it before deciding what it is: control characters
// and spaces at either end and tabs and line breaks anywhere taken out, the
// other control characters (and invalid UTF-8) percent-encoded.
std::string cleanURL(std::string_view url);

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view cutUTF8(std::string_view text, size_t limit);

}  // namespace sorvane::detail
