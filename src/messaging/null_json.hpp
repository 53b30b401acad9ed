#pragma once

// The JSON forms of the optional values. Only the wire records read and write
// JSON, so the storage layer and the core API, which carry these values too,
// stay free of the JSON library.

#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "json/json.hpp"
#include "null/null.hpp"

namespace sorvane::messaging {

// JSON text of the value: the string or number when Valid, else null. Dirty
// plays no part.
std::string MarshalJSON(const null::NullString& value);
std::string MarshalJSON(const null::NullInt64& value);

// The same as a JSON value, to place into a record being built.
json::Value ToJSON(const null::NullString& value);
json::Value ToJSON(const null::NullInt64& value);

// Reads the raw text of one JSON value. Exactly `null` clears Valid and keeps
// the stored value; anything else sets Valid first and then decodes, so a
// value of the wrong type fails with Valid true and the value unchanged.
// Dirty is never changed.
errors::Result<void> UnmarshalJSON(null::NullString& target, std::string_view raw);
errors::Result<void> UnmarshalJSON(null::NullInt64& target, std::string_view raw);

// The same from an already parsed value; `member` names it in errors.
errors::Result<void> FromJSON(null::NullString& target, const json::Value& value, std::string_view member = {});
errors::Result<void> FromJSON(null::NullInt64& target, const json::Value& value, std::string_view member = {});

// Reads member `name` of `object` (matched by the system's JSON rules). A
// missing member leaves `target` as it is, which a reader cannot tell from null.
errors::Result<void> Read(const json::Value& object, std::string_view name, null::NullString& target);
errors::Result<void> Read(const json::Value& object, std::string_view name, null::NullInt64& target);

}  // namespace sorvane::messaging
