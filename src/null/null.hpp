#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace sorvane::null {

// An optional text. `Valid`: a value is present (false is JSON null, SQL NULL).
// `Dirty`: a caller explicitly supplied the field, possibly as an absence.
// The zero value is absent and not supplied.
struct NullString {
  std::string String;
  bool Valid = false;
  bool Dirty = false;

  friend bool operator==(const NullString&, const NullString&) = default;
};

// An optional 64-bit integer with the same two flags as NullString.
struct NullInt64 {
  std::int64_t Int64 = 0;
  bool Valid = false;
  bool Dirty = false;

  friend bool operator==(const NullInt64&, const NullInt64&) = default;
};

// An explicitly supplied optional text: Valid exactly when `text` holds a
// value, Dirty always.
NullString NullStringFromPtr(const std::optional<std::string>& text);
NullString NullStringFromPtr(const std::string* text);

// A separately owned copy of the text when Valid, else no text.
std::optional<std::string> PtrFromNullString(const NullString& value);

// Builders for the two common cases.
inline NullString From(std::string text) { return NullString{std::move(text), true, true}; }
inline NullInt64 From(std::int64_t value) { return NullInt64{value, true, true}; }

}  // namespace sorvane::null
