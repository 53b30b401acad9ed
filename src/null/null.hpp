#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "json/json.hpp"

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

// JSON text of the value: the string or number when Valid, else null. Dirty
// plays no part.
std::string MarshalJSON(const NullString& value);
std::string MarshalJSON(const NullInt64& value);

// The same as a JSON value, to place into a record being built.
json::Value ToJSON(const NullString& value);
json::Value ToJSON(const NullInt64& value);

// Reads the raw text of one JSON value. Exactly `null` clears Valid and keeps
// the stored value; anything else sets Valid first and then decodes, so a
// value of the wrong type fails with Valid true and the value unchanged.
// Dirty is never changed.
errors::Result<void> UnmarshalJSON(NullString& target, std::string_view raw);
errors::Result<void> UnmarshalJSON(NullInt64& target, std::string_view raw);

// The same from an already parsed value; `member` names it in errors.
errors::Result<void> FromJSON(NullString& target, const json::Value& value, std::string_view member = {});
errors::Result<void> FromJSON(NullInt64& target, const json::Value& value, std::string_view member = {});

// Reads member `name` of `object` (matched by the system's JSON rules). A
// missing member leaves `target` as it is, which a reader cannot tell from null.
errors::Result<void> Read(const json::Value& object, std::string_view name, NullString& target);
errors::Result<void> Read(const json::Value& object, std::string_view name, NullInt64& target);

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
