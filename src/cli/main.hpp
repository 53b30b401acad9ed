#pragma once

// The command line's entry, apart from the parser's declarations: the
// program's main file includes only this.

namespace sorvane::cli {

// The program in command-line mode: Execute on standard output and error with
// the real clock and terminal; ReturnCode flushes and ends the process.
int Main(int argc, char** argv);

}  // namespace sorvane::cli
