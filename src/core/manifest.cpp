/*
 * Installs the manifest for Firefox, Chrome or Chromium. Each public installer runs its internal
 * twin against the real system. The twins share installFor, which resolves the browser's manifest
 * path and the host path and hands both to manifest::InstallManifest. The internal forms take a
 * sys::System, so they can run against another system object. CompanionIdentifiers returns the
 * three identifiers the manifest module defines.
 */
#include "core/sorvane.hpp"

#include "manifest/companion.hpp"
#include "manifest/manifest.hpp"
#include "paths/paths.hpp"
#include "sys/system.hpp"

namespace sorvane {

namespace {

using errors::Fail;

// The manifest path is chosen per browser and checked before the host path is looked up, so a path
// error carries the browser's name.
Result<void> installFor(const sys::System& sys, manifest::Kind kind) {
  Result<std::string> path;
  switch (kind) {
    case manifest::Kind::kFirefox:
      path = paths::firefoxManifestInternal(sys);
      if (!path) return Fail("error getting firefox manfiest path while installing manifest: %w", path.error());
      break;
    case manifest::Kind::kChrome:
      path = paths::chromeManifestInternal(sys);
      if (!path) return Fail("error getting chrome manfiest path while installing manifest: %w", path.error());
      break;
    case manifest::Kind::kChromium:
      path = paths::chromiumManifestInternal(sys);
      if (!path) return Fail("error getting chromium manfiest path while installing manifest: %w", path.error());
      break;
  }
  auto host = paths::hostInternal(sys);
  if (!host) return Fail("error getting host path while installing manifest: %w", host.error());
  return manifest::InstallManifest(*path, *host, kind);
}

}  // namespace

Result<void> installManifestFirefoxInternal(const sys::System& sys) {
  return installFor(sys, manifest::Kind::kFirefox);
}
Result<void> installManifestChromeInternal(const sys::System& sys) { return installFor(sys, manifest::Kind::kChrome); }
Result<void> installManifestChromiumInternal(const sys::System& sys) {
  return installFor(sys, manifest::Kind::kChromium);
}

Result<void> InstallManifestFirefox() { return installManifestFirefoxInternal(sys::System::Real()); }
Result<void> InstallManifestChrome() { return installManifestChromeInternal(sys::System::Real()); }
Result<void> InstallManifestChromium() { return installManifestChromiumInternal(sys::System::Real()); }

// In order: the Firefox add-on ID, then the two Chrome origins.
std::array<std::string_view, 3> CompanionIdentifiers() {
  return {manifest::kFirefoxAddonID, manifest::kChromeOrigin1, manifest::kChromeOrigin2};
}

}  // namespace sorvane
