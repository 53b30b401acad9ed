/*
 * Runs each of the three per-browser installers against a real system whose home folder is a fresh
 * temporary folder, and checks where the manifest is written and what it holds. The expected host
 * path is derived from the folder of the running test executable. The file must match Marshal for
 * the same kind and host byte for byte. Failing home-folder or executable lookups must surface as
 * one chained message. A last test ties CompanionIdentifiers to the identifiers the manifests
 * allow.
 */
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "core/sorvane.hpp"
#include "manifest/manifest.hpp"
#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"
#include "sys/system.hpp"

namespace sorvane {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(InstallManifestInstallers, WriteWhereEachBrowserLooks) {
  struct Case {
    std::string name;
    Result<void> (*install)(const sys::System&);
    manifest::Kind kind;
    // The manifest's folder in the home folder, per system.
    std::map<std::string_view, std::string_view> folder;
  };
  // Chromium reads Chrome's registry key on Windows, so both share a folder.
  const std::vector<Case> cases = {
      {"firefox",
       installManifestFirefoxInternal,
       manifest::Kind::kFirefox,
       {{"linux", ".mozilla/native-messaging-hosts"},
        {"windows", "AppData/Local/Sorvane/Firefox"},
        {"darwin", "Library/Application Support/Mozilla/NativeMessagingHosts"}}},
      {"chrome",
       installManifestChromeInternal,
       manifest::Kind::kChrome,
       {{"linux", ".config/google-chrome/NativeMessagingHosts"},
        {"windows", "AppData/Local/Sorvane/Chrome"},
        {"darwin", "Library/Application Support/Google/Chrome/NativeMessagingHosts"}}},
      {"chromium",
       installManifestChromiumInternal,
       manifest::Kind::kChromium,
       {{"linux", ".config/chromium/NativeMessagingHosts"},
        {"windows", "AppData/Local/Sorvane/Chrome"},
        {"darwin", "Library/Application Support/Chromium/NativeMessagingHosts"}}},
  };
  // The layout of the system the test runs on; scripts/test-windows.sh
  // checks the registry keys of the Windows one end to end.
  const std::string_view os = sys::BuildOS();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh home, so no case can find a file left by another.
    TempDir home;
    const sys::System sys = testing::RealWithHome(home.Path());
    auto installed = c.install(sys);
    ASSERT_TRUE(installed) << installed.error().Message();
    // The expected host is sorvane, or sorvane.exe on Windows, in the folder of the running
    // executable. It is joined with the separator of the system the test was built for.
    const std::string host =
        sys::JoinPath(os, {sys::ParentDir(os, sys.executable().value()), os == "windows" ? "sorvane.exe" : "sorvane"});
    // The file at the per-system folder must hold exactly the bytes Marshal produces for this kind
    // and host.
    EXPECT_EQ(ReadFile(sys::JoinPath(os, {home.Path(), c.folder.at(os), "sorvane.json"})),
              manifest::Marshal(c.kind, host).value());
  }
}

TEST(InstallManifestInstallers, Failures) {
  TempDir home;
  sys::System no_home = testing::RealWithHome(home.Path());
  // Only the home_dir callback is replaced and every other lookup stays real, so the failure can
  // come only from the home folder.
  no_home.home_dir = []() -> Result<std::string> { return errors::Fail(errors::Error::New("no HOME")); };
  sys::System no_executable = testing::RealWithHome(home.Path());
  // Here only the executable lookup fails, while the home folder stays usable.
  no_executable.executable = []() -> Result<std::string> { return errors::Fail(errors::Error::New("no proc")); };

  struct Case {
    Result<void> (*install)(const sys::System&);
    const sys::System* sys;
    std::string error;
  };
  // Each message chains context from outside in: the installer's step, then the path lookup, then
  // the failing callback's own text. With a working home, the last case gets past the manifest
  // path and fails at the host path lookup.
  const std::vector<Case> cases = {
      {installManifestFirefoxInternal, &no_home,
       "error getting firefox manfiest path while installing manifest: error getting real home dir while getting "
       "firefox manifest path: error getting home dir: no HOME"},
      {installManifestChromeInternal, &no_home,
       "error getting chrome manfiest path while installing manifest: error getting real home dir while getting "
       "chrome manifest path: error getting home dir: no HOME"},
      {installManifestChromiumInternal, &no_home,
       "error getting chromium manfiest path while installing manifest: error getting real home dir while getting "
       "chromium manifest path: error getting home dir: no HOME"},
      {installManifestChromiumInternal, &no_executable,
       "error getting host path while installing manifest: error getting current executable while getting host "
       "path: no proc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto installed = c.install(*c.sys);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().Message(), c.error);
  }
}

TEST(CompanionIdentifiers, MatchTheManifests) {
  const auto ids = CompanionIdentifiers();
  // ids[0] is the only extension the kFirefox manifest allows, and ids[1] and ids[2] are, in
  // order, the origins of the kChrome manifest. An empty host path is enough because only the
  // allowed lists are compared.
  EXPECT_EQ(manifest::NewFirefoxManifest("").AllowedExtensions, (std::vector<std::string>{std::string(ids[0])}));
  EXPECT_EQ(manifest::NewChromeManifest("").AllowedOrigins,
            (std::vector<std::string>{std::string(ids[1]), std::string(ids[2])}));
  for (const auto origin : {ids[1], ids[2]}) {
    EXPECT_EQ(origin.size(), 52u);
    EXPECT_TRUE(origin.starts_with("chrome-extension://") && origin.ends_with("/"));
  }
}

}  // namespace
}  // namespace sorvane
