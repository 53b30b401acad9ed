#pragma once

#include <functional>
#include <string>
#include <string_view>

// What the terminal behind standard output can show.
namespace sorvane::term {

// Whether styled output carries colours and attributes (SGR sequences), only
// attributes (bold, underline, reverse video: a monochrome full-screen
// interface still needs to show its selection), or is plain text. Boxes and
// tables are drawn either way.
enum class ColorProfile { kNone, kANSI, kMono };

// The profile for an output: kNone when it is not a terminal, when NO_COLOR
// is set to anything but the empty text, or when TERM is "dumb"; kANSI (the
// 16-colour basic palette) otherwise. `getenv` returns "" for an unset
// variable (sys::System::getenv fits).
ColorProfile DetectColorProfile(bool is_terminal, const std::function<std::string(std::string_view)>& getenv);

// DetectColorProfile for this process's standard output and environment.
// Asks the system on every call.
ColorProfile StdoutColorProfile();

// Whether `fd` is a terminal. Asks the system on every call.
bool IsTerminal(int fd);

// Columns of the terminal behind `fd`; 0 when it is not a terminal or its
// size cannot be read. Asks the system on every call.
int TerminalWidth(int fd);

// TerminalWidth of standard output.
int ConsoleWidth();

}  // namespace sorvane::term
