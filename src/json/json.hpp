#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors/error.hpp"

// The system's JSON rules, in one place, for every writer and reader:
// members in declaration order, no blanks, "<" ">" "&" and U+2028/U+2029
// escaped, each byte of invalid UTF-8 written as \ufffd; when reading, member
// names matched exactly, else without regard to ASCII letter case, a value of
// the wrong type is an error, and null leaves a plain field empty.
namespace sorvane::json {

// Objects keep their members in insertion order, so a record built member by
// member encodes in declaration order.
using Value = nlohmann::ordered_json;

// Encodes `value` compactly by the rules above.
std::string Dump(const Value& value);

// Appends `text` as a quoted JSON string by the rules above.
void AppendString(std::string& out, std::string_view text);

// Parses one JSON document. Errors: "unexpected end of JSON input" for empty
// or truncated text, otherwise the parser's description of the fault.
errors::Result<Value> Parse(std::string_view text);

// Parse for text from another program: the errors name the fault and where
// it is ("invalid JSON at byte 12: invalid literal"), never the text
// itself, so that an error about megabytes of input stays a line long.
// Empty or truncated text still gives "unexpected end of JSON input".
errors::Result<Value> ParseUntrusted(std::string_view text);

// The member `name` of `object`: an exact match when there is one, else the
// first member whose name equals it without regard to ASCII letter case;
// nullptr when there is none or `object` is not an object.
const Value* Member(const Value& object, std::string_view name);

// The JSON type of `value` as the error messages name it ("string", "number", ...).
std::string_view TypeName(const Value& value);

// The decoding error for a value of the wrong type.
errors::Error TypeError(const Value& value, std::string_view member, std::string_view want);

// Fails unless `value` is an object (null is accepted as an empty object).
errors::Result<void> ExpectObject(const Value& value, std::string_view record);

// Typed member readers. A missing member or null leaves `out` as it is
// (empty for a fresh record); a value of another type fails.
errors::Result<void> Read(const Value& object, std::string_view name, std::string& out);
errors::Result<void> Read(const Value& object, std::string_view name, bool& out);
errors::Result<void> Read(const Value& object, std::string_view name, std::vector<std::string>& out);

// Reads an integer that fits in 64 bits; fractions, exponents and strings fail.
errors::Result<std::int64_t> ToInt64(const Value& value, std::string_view member);

}  // namespace sorvane::json
