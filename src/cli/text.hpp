#pragma once

// Text from the command line or the database made safe to show: nothing a
// user stored or typed may reach a terminal as a control sequence.

#include <string>
#include <string_view>

namespace sorvane::cli {

// `text` for the pretty output: bytes that are not UTF-8 and control
// characters (C0 other than line feed and tab, DEL, C1, and the text
// direction controls U+202A-U+202E and U+2066-U+2069) become U+FFFD.
std::string Printable(std::string_view text);

// `text` for an error message: in double quotes, with quotes and backslashes
// escaped, line feed and tab as \n and \t, and control characters and bytes
// that are not UTF-8 as \xNN.
std::string Quote(std::string_view text);

}  // namespace sorvane::cli
