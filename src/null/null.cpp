/*
 * Converts between NullString and optional or pointer text: both builders mark the result Dirty,
 * and only a Valid value converts back to text.
 */
#include "null/null.hpp"

namespace sorvane::null {

NullString NullStringFromPtr(const std::optional<std::string>& text) {
  return text ? NullString{*text, true, true} : NullString{{}, false, true};
}

NullString NullStringFromPtr(const std::string* text) {
  return text != nullptr ? NullString{*text, true, true} : NullString{{}, false, true};
}

std::optional<std::string> PtrFromNullString(const NullString& value) {
  // Text left in String is ignored whenever Valid is false.
  if (!value.Valid) return std::nullopt;
  return value.String;
}

}  // namespace sorvane::null
