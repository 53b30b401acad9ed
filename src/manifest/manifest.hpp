#pragma once

// Browser native-messaging manifests: the small JSON file through which a
// browser finds the host, and on Windows the registry keys that point the
// browser at that file.

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "manifest/registry.hpp"

namespace sorvane::manifest {

enum class Kind { kFirefox, kChrome, kChromium };

inline constexpr std::string_view kHostName = "sorvane";
inline constexpr std::string_view kDescription = "Sorvane is a fast local-first bookmarks manager.";
inline constexpr std::string_view kHostType = "stdio";

// Registry key paths below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Chromium
// reads Chrome's key, so both browsers share it.
inline constexpr std::string_view kFirefoxKeyPath = R"(Software\Mozilla\NativeMessagingHosts\sorvane)";
inline constexpr std::string_view kChromeKeyPath = R"(Software\Google\Chrome\NativeMessagingHosts\sorvane)";

struct FirefoxManifest {
  std::string Name;
  std::string Description;
  std::string Path;
  std::string HostType;
  std::vector<std::string> AllowedExtensions;
};

struct ChromeManifest {
  std::string Name;
  std::string Description;
  std::string Path;
  std::string HostType;
  std::vector<std::string> AllowedOrigins;
};

// The manifest records for the companion extension, with `host_path` as the
// executable the browser is to start.
FirefoxManifest NewFirefoxManifest(std::string host_path);
ChromeManifest NewChromeManifest(std::string host_path);

// The manifest file's content for `kind`: compact JSON with the members
// name, description, path, type and then allowed_extensions or
// allowed_origins; no line break at the end.
errors::Result<std::string> Marshal(Kind kind, const std::string& host_path);

// Writes the manifest for `kind` to `manifest_path`, then on Windows points
// the browser family's registry keys at it (machine-wide first, then the
// user's). The file is replaced whole: its content goes to a temporary file
// in the same folder (bits 0666 less the umask) that is then renamed over
// it, so a crash never leaves a half manifest. Running it again gives the
// same file. A registry failure leaves the file written.
// Errors: "error creating manifest file while installing manifest: %w",
// "error writing manfiest file contents while installing manifest: %w", and
// those of writeKey.
errors::Result<void> InstallManifest(const std::string& manifest_path, const std::string& host_path, Kind kind);

// InstallManifest with the registry given: `registry` null skips the
// registry step, as everywhere but on Windows.
errors::Result<void> installManifestInternal(const std::string& manifest_path, const std::string& host_path, Kind kind,
                                             KeyStore* registry);

// Writes `content` as the file `path` (the file step of InstallManifest).
errors::Result<void> installManifest(const std::string& path, std::string_view content);

}  // namespace sorvane::manifest
