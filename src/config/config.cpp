/*
 * Loads and saves the one persisted setting, the database path, as TOML. Reads go through a
 * sys::System, so GetConfig and UpdateConfig use the real one while the Internal variants can be
 * handed another. UpdateConfig reads through getConfigInternal, lets the caller change the Config,
 * and writes the whole file again from Marshal.
 */
#include "config/config.hpp"

#include <iterator>
#include <string_view>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "sys/files.hpp"
#include "sys/system.hpp"

namespace sorvane::config {

namespace {

using errors::Error;
using errors::Fail;
using errors::Result;

// Names the TOML type found where db should be a string, for the unmarshalling error; any type
// without a case, a string included, comes out as "value".
std::string_view tomlTypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::date:
      return "local date";
    case toml::node_type::time:
      return "local time";
    case toml::node_type::date_time:
      return "datetime";
    default:
      return "value";
  }
}

}  // namespace

Result<Config> GetConfig(const std::string& path) { return getConfigInternal(sys::System::Real(), path); }

Result<Config> getConfigInternal(const sys::System& sys, const std::string& path) {
  Config config;
  // A look-up that fails for another reason is left to the read, which
  // names the reason.
  if (auto found = sys.look_up(path); !found && found.error().Is(sys::ErrNotExist)) return config;

  // The path is cleaned only after the look-up, and the cleaned form is what is read and what
  // parse errors name.
  const std::string clean = sys::CleanPath(sys.os, path);
  auto content = sys.read_file(clean);
  if (!content) {
    // Gone between the look-up and the read.
    if (content.error().Is(sys::ErrNotExist)) return Fail(ErrConfigMissing);
    return Fail("error loading config while getting config: %w", content.error());
  }

  toml::table table;
  try {
    // toml::parse reports a syntax error by throwing toml::parse_error; the catch turns the start
    // of the error's source into "line L column C" for the message.
    table = toml::parse(*content, clean);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return Fail("error loading config while getting config: %w",
                Error::New(fmt::format("toml: line {} column {}: {}", where.line, where.column, e.description())));
  }

  if (const toml::node* db = table.get("db"); db != nullptr) {
    if (!db->is_string()) {
      return Fail("error unmarshalling config while getting config: %w",
                  Error::New(fmt::format("toml: cannot decode TOML {} into field db of type string",
                                         tomlTypeName(db->type()))));
    }
    // A file without a db key leaves DB empty, the same as a missing file.
    config.DB = db->as_string()->get();
  }
  return config;
}

std::string Marshal(const Config& config) {
  std::string out = "db = \"";
  for (const char ch : config.DB) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // TOML forbids raw control characters, DEL included, in basic strings.
        if (c < 0x20 || c == 0x7F) {
          fmt::format_to(std::back_inserter(out), "\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += "\"\n";
  return out;
}

Result<void> UpdateConfig(const std::string& folder, const std::string& path,
                          const std::function<void(Config&)>& update) {
  return updateConfigInternal(sys::System::Real(), folder, path, update);
}

Result<void> updateConfigInternal(const sys::System& sys, const std::string& folder, const std::string& path,
                                  const std::function<void(Config&)>& update) {
  Config config;
  // A file that does not exist already comes back as an empty Config, so the folder is made only
  // when the file vanished between the look-up and the read.
  if (auto current = getConfigInternal(sys, path); current) {
    config = *current;
  } else if (current.error().Is(ErrConfigMissing)) {
    if (auto made = sys.make_dirs(folder); !made) {
      return Fail("error making config folder while updating config: %w", made.error());
    }
  } else {
    return Fail("error getting config while updating config: %w", current.error());
  }

  // `update` sees the current settings, or an empty Config, and what it leaves replaces the whole
  // file.
  update(config);
  if (auto replaced = sys::ReplaceFile(path, Marshal(config)); !replaced) {
    // The replace reports which stage failed, so a failure to create the file and a failure to
    // write its contents get different messages.
    if (replaced.error().stage == sys::ReplaceStage::kCreate) {
      return Fail("error creating config file while updating config: %w", replaced.error().error);
    }
    return Fail("error writing config file contents while updating config: %w", replaced.error().error);
  }
  return {};
}

}  // namespace sorvane::config
