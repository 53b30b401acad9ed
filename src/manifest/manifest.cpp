/*
 * Builds the native-messaging manifest record for a browser kind, encodes it with json::Dump,
 * writes it with sys::ReplaceFile, and on Windows registers its path. InstallManifest picks the
 * registry and calls installManifestInternal, which runs Marshal, then installManifest, then
 * writeKey, in that order.
 */
#include "manifest/manifest.hpp"

#include "json/json.hpp"
#include "manifest/companion.hpp"
#include "sys/files.hpp"

namespace sorvane::manifest {

namespace {

using errors::Fail;
using errors::Result;

// Members are assigned in the order the manifest is to list them, and ordered_json keeps that
// order in the output.
json::Value commonMembers(const std::string& name, const std::string& description, const std::string& path,
                          const std::string& host_type) {
  json::Value out = json::Value::object();
  out["name"] = name;
  out["description"] = description;
  out["path"] = path;
  out["type"] = host_type;
  return out;
}

// The member added last is the one whose name differs between the two formats.
json::Value toJSON(const FirefoxManifest& manifest) {
  json::Value out = commonMembers(manifest.Name, manifest.Description, manifest.Path, manifest.HostType);
  out["allowed_extensions"] = manifest.AllowedExtensions;
  return out;
}

json::Value toJSON(const ChromeManifest& manifest) {
  json::Value out = commonMembers(manifest.Name, manifest.Description, manifest.Path, manifest.HostType);
  out["allowed_origins"] = manifest.AllowedOrigins;
  return out;
}

// Every kind other than kFirefox, kChromium included, uses the Chrome key path.
std::string_view keyPath(Kind kind) { return kind == Kind::kFirefox ? kFirefoxKeyPath : kChromeKeyPath; }

}  // namespace

FirefoxManifest NewFirefoxManifest(std::string host_path) {
  return FirefoxManifest{std::string(kHostName),
                         std::string(kDescription),
                         std::move(host_path),
                         std::string(kHostType),
                         {std::string(kFirefoxAddonID)}};
}

ChromeManifest NewChromeManifest(std::string host_path) {
  return ChromeManifest{std::string(kHostName),
                        std::string(kDescription),
                        std::move(host_path),
                        std::string(kHostType),
                        {std::string(kChromeOrigin1), std::string(kChromeOrigin2)}};
}

Result<std::string> Marshal(Kind kind, const std::string& host_path) {
  // Any kind other than kFirefox, kChromium included, gets the Chrome-shaped manifest with
  // allowed_origins.
  if (kind == Kind::kFirefox) return json::Dump(toJSON(NewFirefoxManifest(host_path)));
  return json::Dump(toJSON(NewChromeManifest(host_path)));
}

Result<void> installManifest(const std::string& path, std::string_view content) {
  auto replaced = sys::ReplaceFile(path, content);
  if (replaced) return {};
  // ReplaceFile names the stage that failed: kCreate gets the creation message, and any other
  // stage gets the writing message.
  if (replaced.error().stage == sys::ReplaceStage::kCreate) {
    return Fail("error creating manifest file while installing manifest: %w", replaced.error().error);
  }
  return Fail("error writing manfiest file contents while installing manifest: %w", replaced.error().error);
}

Result<void> installManifestInternal(const std::string& manifest_path, const std::string& host_path, Kind kind,
                                     KeyStore* registry) {
  auto content = Marshal(kind, host_path);
  if (!content) return Fail("error marshalling manifest while installing manifest: %w", content.error());
  // The file is written before the registry, so a failed registry write leaves the new file in
  // place.
  if (auto written = installManifest(manifest_path, *content); !written) return written;
  if (registry != nullptr) return writeKey(*registry, keyPath(kind), manifest_path);
  return {};
}

Result<void> InstallManifest(const std::string& manifest_path, const std::string& host_path, Kind kind) {
#ifdef _WIN32
  // The store is held here for the whole call, and only its raw pointer is passed down.
  auto registry = WindowsRegistry();
  return installManifestInternal(manifest_path, host_path, kind, registry.get());
#else
  return installManifestInternal(manifest_path, host_path, kind, nullptr);
#endif
}

}  // namespace sorvane::manifest
