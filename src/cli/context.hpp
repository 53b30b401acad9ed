#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "errors/error.hpp"
#include "sys/io.hpp"
#include "term/console.hpp"

namespace sorvane::cli {

// How output is written: "pretty" (boxes and tables) or "json" (one envelope
// per result). Anything else prints nothing.
using Formatter = std::string;

inline constexpr std::string_view kPretty = "pretty";
inline constexpr std::string_view kJSON = "json";

// The program's version text.
inline constexpr std::string_view kVersion = SORVANE_VERSION;

// What the pretty output may use of the terminal behind standard output.
struct Screen {
  // Colours and attributes, or plain text.
  term::ColorProfile Colors = term::ColorProfile::kNone;
  // Columns of the console, 0 for none; asked once per formatted result.
  std::function<int()> Width = [] { return 0; };

  // Standard output's terminal, as the system reports it.
  static Screen Stdout();
};

// What every command's Run gets.
struct Context {
  // The global --db flag; absent when not given.
  std::optional<std::string> DB;
  // The global --formatter flag.
  cli::Formatter Formatter{kPretty};
  // Where results, success lines and command errors go (standard output).
  sys::Writer* Writer = nullptr;
  // Ends the command with this exit status. A Run returns right after
  // calling it; in the program it flushes the Writer and ends the process.
  std::function<void(int)> ReturnCode;
  std::string Version{kVersion};
  // A monotonic clock for the elapsed times of the success lines.
  std::function<std::chrono::nanoseconds()> Now;
  cli::Screen Screen;
  // Replaces the short IDs among the command's values by the whole IDs they
  // stand for (cli/ids.hpp); set by the parser for the command it runs.
  // Fails with ErrAmbiguousID.
  std::function<errors::Result<void>()> ExpandIDs;
};

}  // namespace sorvane::cli
