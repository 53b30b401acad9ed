#pragma once

#include <functional>
#include <string>

#include "errors/error.hpp"
#include "sys/system.hpp"

namespace sorvane::config {

// The persisted settings: sorvane.toml, key db.
struct Config {
  std::string DB;  // the database file path; empty when not configured
};

// The file was there when looked up but gone when read.
inline const errors::Sentinel ErrConfigMissing{"config missing"};

// Reads the configuration at `path`. A missing file is an empty Config, not
// an error; a file that is there but cannot be read (a folder, a loop of
// links) is one. Errors: ErrConfigMissing; "error loading config while
// getting config: %w" for unreadable or invalid TOML; "error unmarshalling
// config while getting config: %w" when db is not a string.
errors::Result<Config> GetConfig(const std::string& path);
errors::Result<Config> getConfigInternal(const sys::System& sys, const std::string& path);

// Reads the configuration, lets `update` change it and writes it back in
// full. The new content goes to a temporary file in the same folder that is
// then renamed over the old one, so a crash never leaves a half-written file.
// On ErrConfigMissing the data folder `folder` is made first.
errors::Result<void> UpdateConfig(const std::string& folder, const std::string& path,
                                  const std::function<void(Config&)>& update);
errors::Result<void> updateConfigInternal(const sys::System& sys, const std::string& folder, const std::string& path,
                                          const std::function<void(Config&)>& update);

// The file's whole content for `config`: one line, db = "...", with TOML
// basic-string escaping.
std::string Marshal(const Config& config);

}  // namespace sorvane::config
