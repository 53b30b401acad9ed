/*
 * Converts the optional string and integer values to and from JSON. MarshalJSON and ToJSON write
 * the held value when Valid and null otherwise. FromJSON decodes an already parsed value into an
 * existing target. UnmarshalJSON settles the literal null on the raw text, then parses and hands
 * the value to FromJSON. Read finds an object member and passes its name along so type errors can
 * name it.
 */
#include "messaging/null_json.hpp"

#include <fmt/format.h>

namespace sorvane::messaging {

using null::NullInt64;
using null::NullString;

std::string MarshalJSON(const NullString& value) {
  if (!value.Valid) return "null";
  std::string out;
  json::AppendString(out, value.String);
  return out;
}

std::string MarshalJSON(const NullInt64& value) {
  if (!value.Valid) return "null";
  return fmt::format("{}", value.Int64);
}

json::Value ToJSON(const NullString& value) { return value.Valid ? json::Value(value.String) : json::Value(nullptr); }

json::Value ToJSON(const NullInt64& value) { return value.Valid ? json::Value(value.Int64) : json::Value(nullptr); }

errors::Result<void> FromJSON(NullString& target, const json::Value& value, std::string_view member) {
  if (value.is_null()) {
    target.Valid = false;
    return {};
  }
  // Valid is set before the type check, so a failed decode leaves Valid true and the old String in
  // place.
  target.Valid = true;
  if (!value.is_string()) return errors::Fail(json::TypeError(value, member, "string"));
  target.String = value.get<std::string>();
  return {};
}

errors::Result<void> FromJSON(NullInt64& target, const json::Value& value, std::string_view member) {
  if (value.is_null()) {
    target.Valid = false;
    return {};
  }
  target.Valid = true;
  // A non-integer or out-of-range number fails here with ToInt64's error, and Int64 keeps its old
  // value.
  auto number = json::ToInt64(value, member);
  if (!number) return errors::Fail(number.error());
  target.Int64 = *number;
  return {};
}

namespace {

// Null is decided on the raw text, before any parsing: the stored value stays.
template <class T>
errors::Result<void> unmarshal(T& target, std::string_view raw) {
  // Only the exact text counts, so " null" with spaces is parsed and still ends with Valid false
  // through FromJSON.
  if (raw == "null") {
    target.Valid = false;
    return {};
  }
  target.Valid = true;
  auto parsed = json::Parse(raw);
  if (!parsed) return errors::Fail(parsed.error());
  // No member name is passed, so a type error from raw text names no member.
  return FromJSON(target, *parsed);
}

}  // namespace

errors::Result<void> UnmarshalJSON(NullString& target, std::string_view raw) { return unmarshal(target, raw); }
errors::Result<void> UnmarshalJSON(NullInt64& target, std::string_view raw) { return unmarshal(target, raw); }

errors::Result<void> Read(const json::Value& object, std::string_view name, NullString& target) {
  const json::Value* member = json::Member(object, name);
  if (member == nullptr) return {};
  return FromJSON(target, *member, name);
}

errors::Result<void> Read(const json::Value& object, std::string_view name, NullInt64& target) {
  const json::Value* member = json::Member(object, name);
  if (member == nullptr) return {};
  return FromJSON(target, *member, name);
}

}  // namespace sorvane::messaging
