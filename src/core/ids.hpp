#pragma once

// Items found by the start of their ID, for front ends that let a person
// type a few characters of an ID instead of all 36.

#include <cstdint>
#include <string>
#include <vector>

#include "core/sorvane.hpp"

namespace sorvane {

// Which items a lookup by the start of an ID may find.
enum class IDKind : std::uint8_t { kBook, kFolder, kAny };

struct IDMatch {
  std::string ID;
  std::string Name;
  bool IsFolder = false;

  friend bool operator==(const IDMatch&, const IDMatch&) = default;
};

struct FindIDsOptions {
  NullString DB;
  IDKind Kind = IDKind::kAny;
  std::int64_t Limit = 10;  // at most this many matches, the first by ID
};

// The items of `options.Kind` whose ID starts with `prefix`, ignoring case,
// in ID order, at most `options.Limit`. The cost follows the matches, not
// the size of the collection: it reads a range of the primary key.
Result<std::vector<IDMatch>> FindIDsByPrefix(const std::string& prefix, const FindIDsOptions& options = {});

}  // namespace sorvane
