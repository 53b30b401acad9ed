#pragma once

// Text from the command line, the database or a file made safe to show:
// nothing a user stored or typed may reach a terminal as a control sequence.
// Every front end that draws on a terminal cleans its texts here, so the
// command line's output and the full-screen interface follow one rule.

#include <string>
#include <string_view>

namespace sorvane::term {

// Whether line feeds and tabs are kept, for output that may run over several
// lines, or replaced, for a text that must stay on one line (a table row, a
// header, an input line).
enum class Breaks { kKeep, kReplace };

// `text` for a terminal: bytes that are not UTF-8 and control characters
// (C0, DEL, C1, and the text direction controls U+202A-U+202E and
// U+2066-U+2069) become U+FFFD; line feed and tab stay with Breaks::kKeep.
std::string Printable(std::string_view text, Breaks breaks = Breaks::kKeep);

// `text` for an error message: in double quotes, with quotes and backslashes
// escaped, line feed and tab as \n and \t, and control characters and bytes
// that are not UTF-8 as \xNN.
std::string Quote(std::string_view text);

}  // namespace sorvane::term
