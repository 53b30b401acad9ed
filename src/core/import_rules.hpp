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

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view cutUTF8(std::string_view text, size_t limit);

}  // namespace sorvane::detail
