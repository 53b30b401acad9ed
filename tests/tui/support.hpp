#pragma once

// Helpers for the terminal interface's tests: run a command as the event
// loop would, and read a view as plain text.

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/program.hpp"

namespace sorvane::tui::testing {

// The command's result, as the loop would receive it; an empty Msg for no
// command.
inline term::Msg RunCmd(const term::Cmd& cmd) { return cmd ? cmd() : term::Msg(); }

// The command's result as a T; nothing when there is no command or its
// result is of another type.
template <class T>
std::optional<T> RunAs(const term::Cmd& cmd) {
  term::Msg msg = RunCmd(cmd);
  if (const T* value = std::any_cast<T>(&msg)) return *value;
  return std::nullopt;
}

// `text` without its SGR sequences (ESC [ … m).
inline std::string StripSGR(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = text.find('m', i + 2);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// `text` split at "\n".
inline std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// `glyph` `times` times: a rule of a border.
inline std::string Repeat(std::string_view glyph, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += glyph;
  return out;
}

}  // namespace sorvane::tui::testing
