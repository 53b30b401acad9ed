/*
 * Writes nlohmann ordered_json values with a recursive dumper of its own instead of the library's
 * dump, and reads them back with reshaped error messages, member lookup that tolerates case, and
 * typed readers. Dump goes through dumpTo, which sends every string and object key through
 * AppendString, so keys and values are escaped alike. Each Read calls Member to find the field,
 * then TypeError when the type is wrong. Both parsers turn the library's exceptions into Results.
 */
#include "json/json.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "sys/utf8.hpp"

namespace sorvane::json {

namespace {

void appendUnicodeEscape(std::string& out, unsigned code) {
  fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
}

// Discarded and binary values are written as null. Floats go through fmt's "{}", and integers keep
// their signed or unsigned kind, so a value above INT64_MAX is printed correctly.
void dumpTo(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      return;
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_integer:
      out += fmt::format("{}", value.get<std::int64_t>());
      return;
    case Value::value_t::number_unsigned:
      out += fmt::format("{}", value.get<std::uint64_t>());
      return;
    case Value::value_t::number_float:
      out += fmt::format("{}", value.get<double>());
      return;
    case Value::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return;
    case Value::value_t::binary:
      out += "null";
      return;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        dumpTo(out, element);
      }
      out += ']';
      return;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      // items() on an ordered_json yields members in insertion order, which fixes the order of the
      // output.
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        dumpTo(out, element);
      }
      out += '}';
      return;
    }
  }
}

// Folds ASCII letters only: bytes of 0x80 and above must match exactly, so two spellings that
// differ in a non-ASCII letter's case never match.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Walks the text byte by byte. ASCII goes through the switch, and every other lead byte is checked
// as a UTF-8 sequence, so the output always holds valid UTF-8.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        // These three never appear literally in the output, whether they come from a key or a
        // value.
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t n = sys::Utf8SequenceLength(text, i);
    // Only the one offending byte is replaced before the walk resumes at the next byte, so a bad
    // run of k bytes can give up to k replacement escapes.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029; the third byte alone tells
      // which of the two it is.
      appendUnicodeEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
    } else {
      // Any other valid multi-byte sequence is copied unchanged.
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

std::string Dump(const Value& value) {
  std::string out;
  dumpTo(out, value);
  return out;
}

errors::Result<Value> Parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const Value::parse_error& e) {
    std::string_view what = e.what();
    // Empty or truncated input gets one fixed message, whatever the library's wording.
    if (what.find("unexpected end of input") != std::string_view::npos) {
      return errors::Fail(errors::Error::New("unexpected end of JSON input"));
    }
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto tag_end = what.find("] "); !what.empty() && what[0] == '[' && tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    return errors::Fail(errors::Error::New(std::string(what)));
  } catch (const std::exception& e) {
    // Any other exception's text is passed on as it is.
    return errors::Fail(errors::Error::New(e.what()));
  }
}

errors::Result<Value> ParseUntrusted(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const Value::parse_error& e) {
    const std::string_view what = e.what();
    if (what.find("unexpected end of input") != std::string_view::npos) {
      return errors::Fail(errors::Error::New("unexpected end of JSON input"));
    }
    // The parser's words after " - " say what is wrong; the token it read,
    // quoted after "last read", is the input's own text and is left out.
    std::string reason = "syntax error";
    if (const size_t dash = what.find(" - "); dash != std::string_view::npos) {
      std::string_view rest = what.substr(dash + 3);
      // When "last read" is missing, read is npos and substr keeps the whole rest.
      const size_t read = rest.find("; last read: '");
      reason = std::string(rest.substr(0, read));
      if (read != std::string_view::npos) {
        // expected points at the quote that closes the token, so substr(expected + 1) starts at ";
        // expected". With rest "A; last read: 'T'; expected B", the reason becomes "A; expected
        // B". Using rfind and requiring expected > read keeps a quote inside the token from being
        // taken, and the cap of 80 keeps the tail short.
        if (const size_t expected = rest.rfind("'; expected "); expected != std::string_view::npos && expected > read) {
          reason += rest.substr(expected + 1, std::min<size_t>(rest.size() - expected - 1, 80));
        }
      }
    }
    // e.byte is the position the library reports.
    return errors::Fail(errors::Error::New(fmt::format("invalid JSON at byte {}: {}", e.byte, reason)));
  } catch (const std::exception&) {
    // Gives no detail at all, so no text from the library's message can carry input along.
    return errors::Fail(errors::Error::New("invalid JSON"));
  }
}

// Takes a single pass. An exact match returns at once, even after a folded one was seen, and only
// the first folded match is kept. In {"Name":1,"name":2}, "name" gives 2 and "NAME" gives 1.
const Value* Member(const Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const Value* folded = nullptr;
  for (const auto& [key, element] : object.items()) {
    if (key == name) return &element;
    if (folded == nullptr && equalFold(key, name)) folded = &element;
  }
  return folded;
}

// All three kinds of number are reported as "number"; binary and discarded values fall to "value".
std::string_view TypeName(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    default:
      return "value";
  }
}

errors::Error TypeError(const Value& value, std::string_view member, std::string_view want) {
  // With no member name, the message speaks of the whole value rather than of a field.
  if (member.empty()) {
    return errors::Error::New(fmt::format("json: cannot unmarshal {} into value of type {}", TypeName(value), want));
  }
  return errors::Error::New(
      fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", TypeName(value), member, want));
}

errors::Result<void> ExpectObject(const Value& value, std::string_view record) {
  // null passes, so a record given as null decodes as an empty one.
  if (value.is_object() || value.is_null()) return {};
  return errors::Fail(TypeError(value, "", record));
}

errors::Result<void> Read(const Value& object, std::string_view name, std::string& out) {
  const Value* member = Member(object, name);
  // A missing member and null alike leave out untouched, keeping any default the caller set.
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_string()) return errors::Fail(TypeError(*member, name, "string"));
  out = member->get<std::string>();
  return {};
}

errors::Result<void> Read(const Value& object, std::string_view name, bool& out) {
  const Value* member = Member(object, name);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_boolean()) return errors::Fail(TypeError(*member, name, "bool"));
  out = member->get<bool>();
  return {};
}

errors::Result<void> Read(const Value& object, std::string_view name, std::vector<std::string>& out) {
  const Value* member = Member(object, name);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_array()) return errors::Fail(TypeError(*member, name, "[]string"));
  std::vector<std::string> items;
  items.reserve(member->size());
  for (const auto& element : *member) {
    if (!element.is_string()) {
      // A null element becomes an empty string. Because items is moved into out only at the end, a
      // failure on any element leaves out unchanged.
      if (element.is_null()) {
        items.emplace_back();
        continue;
      }
      return errors::Fail(TypeError(element, name, "string"));
    }
    items.push_back(element.get<std::string>());
  }
  out = std::move(items);
  return {};
}

errors::Result<std::int64_t> ToInt64(const Value& value, std::string_view member) {
  if (value.is_number_integer()) {
    // nlohmann's is_number_integer is true for unsigned values as well, so those above INT64_MAX
    // must be refused here before get<int64_t>. Floats fall through to TypeError as "number".
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return errors::Fail(errors::Error::New(fmt::format(
          "json: cannot unmarshal number {} into field \"{}\" of type int64", value.get<std::uint64_t>(), member)));
    }
    return value.get<std::int64_t>();
  }
  return errors::Fail(TypeError(value, member, "int64"));
}

}  // namespace sorvane::json
