#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::testing {

// `body` behind its 4-byte little-endian length, as on the wire.
inline std::string Frame(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                  static_cast<char>((n >> 24) & 0xFF)};
  out.append(body);
  return out;
}

}  // namespace sorvane::testing
