#include <gtest/gtest.h>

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
    std::string file;
    manifest::Kind kind;
  };
  const std::vector<Case> cases = {
      {"firefox", installManifestFirefoxInternal, ".mozilla/native-messaging-hosts/sorvane.json",
       manifest::Kind::kFirefox},
      {"chrome", installManifestChromeInternal, ".config/google-chrome/NativeMessagingHosts/sorvane.json",
       manifest::Kind::kChrome},
      {"chromium", installManifestChromiumInternal, ".config/chromium/NativeMessagingHosts/sorvane.json",
       manifest::Kind::kChromium},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    sys::System sys = testing::RealWithHome(home.Path());
    // The Linux layout on every system; scripts/test-windows.sh checks the
    // Windows one, with its registry keys, end to end.
    sys.os = "linux";
    auto installed = c.install(sys);
    ASSERT_TRUE(installed) << installed.error().Message();
    const std::string host = sys::ParentDir("linux", sys.executable().value()) + "/sorvane";
    EXPECT_EQ(ReadFile(home.File(c.file)), manifest::Marshal(c.kind, host).value());
  }
}

TEST(InstallManifestInstallers, Failures) {
  TempDir home;
  sys::System no_home = testing::RealWithHome(home.Path());
  no_home.home_dir = []() -> Result<std::string> { return errors::Fail(errors::Error::New("no HOME")); };
  sys::System no_executable = testing::RealWithHome(home.Path());
  no_executable.executable = []() -> Result<std::string> { return errors::Fail(errors::Error::New("no proc")); };

  struct Case {
    Result<void> (*install)(const sys::System&);
    const sys::System* sys;
    std::string error;
  };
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
