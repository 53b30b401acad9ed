#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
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

Error osError(std::string_view op, const std::string& path, int err) {
  return Error::New(
      fmt::format("{} {}: {}", op, path, err == ENOENT ? "no such file or directory" : std::strerror(err)));
}

Result<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(osError("open", path, errno));
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Fail(osError("read", path, err));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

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

Result<Config> GetConfig(const std::string& path) {
  Config config;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return config;

  const std::string clean = sys::CleanPath(sys::BuildOS(), path);
  auto content = readFile(clean);
  if (!content) {
    if (content.error().Message().find("no such file or directory") != std::string::npos) {
      return Fail(ErrConfigMissing);
    }
    return Fail("error loading config while getting config: %w", content.error());
  }

  toml::table table;
  try {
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
  Config config;
  if (auto current = GetConfig(path); current) {
    config = *current;
  } else if (current.error().Is(ErrConfigMissing)) {
    if (auto made = sys::System::Real().make_dirs(folder); !made) {
      return Fail("error making config folder while updating config: %w", made.error());
    }
  } else {
    return Fail("error getting config while updating config: %w", current.error());
  }

  update(config);
  if (auto replaced = sys::ReplaceFile(path, Marshal(config)); !replaced) {
    if (replaced.error().stage == sys::ReplaceStage::kCreate) {
      return Fail("error creating config file while updating config: %w", replaced.error().error);
    }
    return Fail("error writing config file contents while updating config: %w", replaced.error().error);
  }
  return {};
}

}  // namespace sorvane::config
