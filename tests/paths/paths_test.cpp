/*
 * Tests where the program's files go on each operating system, with FakeSystem standing in for the
 * environment: the data folder, the database and config paths, the host executable path and the
 * browsers' native-messaging manifests. FakeSystem records in made each folder it is asked to
 * create, so the tests can tell which lookups create folders. Failures come back as messages that
 * wrap the inner error with what was being looked up.
 */
#include "paths/paths.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"

namespace sorvane::paths {
namespace {

using testing::FakeSystem;

// Each row sets the operating system, the home folder and optionally SNAP_USER_COMMON, which on
// linux replaces home as the parent of .sorvane.
TEST(FolderTest, PerOperatingSystemAndSnap) {
  struct Case {
    std::string os;
    std::string home;
    std::string snap_common;
    std::string want;
  };
  const Case cases[] = {
      {"linux", "/home/u", "", "/home/u/.sorvane"},
      {"linux", "/home/u", "/x", "/x/.sorvane"},
      {"windows", "C:\\Users\\u", "", "C:\\Users\\u\\AppData\\Local\\Sorvane"},
      {"darwin", "/Users/u", "", "/Users/u/Library/Application Support/Sorvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os + " " + c.snap_common);
    FakeSystem fake{.os = c.os, .home = c.home};
    if (!c.snap_common.empty()) fake.env["SNAP_USER_COMMON"] = c.snap_common;
    EXPECT_EQ(folderInternal(fake.Get()).value(), c.want);
    EXPECT_TRUE(fake.made.empty()) << "the folder is not created here";
  }
}

TEST(FolderTest, FailuresAndUnsupportedSystems) {
  // The home lookup's error is wrapped once, naming the folder lookup.
  FakeSystem no_home{.home = ""};
  EXPECT_EQ(folderInternal(no_home.Get()).error().Message(),
            "error getting home path while getting folder path: $HOME is not defined");
  // An unknown system fails with the same message for the folder and for a manifest.
  FakeSystem plan9{.os = "plan9"};
  EXPECT_EQ(folderInternal(plan9.Get()).error().Message(), "Unsupported operating system");
  EXPECT_EQ(chromeManifestInternal(plan9.Get()).error().Message(), "Unsupported operating system");
  FakeSystem empty_snap{.home = "/home/u"};
  empty_snap.env["SNAP_USER_COMMON"] = "";
  EXPECT_EQ(folderInternal(empty_snap.Get()).value(), "/home/u/.sorvane") << "set but empty counts as unset";
}

TEST(DatabaseTest, PrecedenceAndFolderCreation) {
  FakeSystem fake{.home = "/home/u"};
  auto sys = fake.Get();
  // The explicit path wins only when it is both Valid and Dirty; Valid alone or Dirty alone falls
  // back to the configured path.
  EXPECT_EQ(databaseInternal(sys, null::NullString{"/e.db", true, true}, "/c.db").value(), "/e.db");
  EXPECT_EQ(databaseInternal(sys, null::NullString{"/e.db", true, false}, "/c.db").value(), "/c.db");
  EXPECT_EQ(databaseInternal(sys, null::NullString{"", false, true}, "/c.db").value(), "/c.db");
  EXPECT_TRUE(fake.made.empty()) << "explicit and configured paths create nothing";

  // With neither given, the default is bookmarks.db in the data folder, and that folder is created
  // once.
  EXPECT_EQ(databaseInternal(sys, {}, "").value(), "/home/u/.sorvane/bookmarks.db");
  EXPECT_EQ(fake.made, std::vector<std::string>{"/home/u/.sorvane"});

  FakeSystem snap{.home = "/home/u"};
  snap.env["SNAP_USER_COMMON"] = "/x";
  // SNAP_USER_COMMON moves the default database too.
  EXPECT_EQ(databaseInternal(snap.Get(), {}, "").value(), "/x/.sorvane/bookmarks.db");
}

TEST(DatabaseTest, FailureMessages) {
  FakeSystem no_home{.home = ""};
  // Errors nest: the home error sits inside the folder error, which sits inside the database
  // error.
  EXPECT_EQ(databaseInternal(no_home.Get(), {}, "").error().Message(),
            "error getting folder path while getting database path: error getting home path while getting folder "
            "path: $HOME is not defined");
  FakeSystem fake;
  auto sys = fake.Get();
  // make_dirs is replaced with one that fails, and both the database and config lookups stop with
  // its error.
  sys.make_dirs = [](const std::string&) -> errors::Result<void> {
    return errors::Fail(errors::Error::New("permission denied"));
  };
  EXPECT_EQ(databaseInternal(sys, {}, "").error().Message(),
            "error creating folder while getting database path: permission denied");
  EXPECT_EQ(configInternal(sys).error().Message(),
            "error creating folder while getting config path: permission denied");

  // An eleven-byte string with a NUL inside; it is refused whether the path comes from the
  // explicit value or from the configuration.
  const std::string with_nul("/tmp/a\0b.db", 11);
  for (const auto& [explicit_db, configured] : std::vector<std::pair<null::NullString, std::string>>{
           {null::NullString{with_nul, true, true}, "/c.db"}, {null::NullString{}, with_nul}}) {
    SCOPED_TRACE(configured);
    EXPECT_EQ(databaseInternal(sys, explicit_db, configured).error().Message(), "database path holds a NUL character");
  }
}

TEST(ConfigPathTest, CreatesTheDataFolder) {
  FakeSystem fake{.os = "windows", .home = "C:\\Users\\u"};
  // The config file sits in the data folder, which is created first.
  EXPECT_EQ(configInternal(fake.Get()).value(), "C:\\Users\\u\\AppData\\Local\\Sorvane\\sorvane.toml");
  EXPECT_EQ(fake.made, std::vector<std::string>{"C:\\Users\\u\\AppData\\Local\\Sorvane"});
}

TEST(HostTest, SnapExecutableAndPlatformName) {
  FakeSystem snap;
  snap.env["SNAP_REAL_HOME"] = "/home/real";
  snap.executable = "";  // would fail if consulted
  EXPECT_EQ(hostInternal(snap.Get()).value(), "/snap/bin/sorvane");

  // The executable's folder is kept and its name replaced: /opt/bin/sorvane-dev gives
  // /opt/bin/sorvane, while the windows executable already carries the expected name.
  FakeSystem linux_sys{.executable = "/opt/bin/sorvane-dev"};
  EXPECT_EQ(hostInternal(linux_sys.Get()).value(), "/opt/bin/sorvane");
  FakeSystem windows{.os = "windows", .executable = "C:\\apps\\sorvane.exe"};
  EXPECT_EQ(hostInternal(windows.Get()).value(), "C:\\apps\\sorvane.exe");

  FakeSystem broken{.executable = ""};
  EXPECT_EQ(hostInternal(broken.Get()).error().Message(),
            "error getting current executable while getting host path: executable not found");
}

// Each manifest lookup creates exactly one folder, the one the manifest file sits in; on windows
// chrome and chromium share a path.
TEST(ManifestTest, FoldersPerBrowserAndSystem) {
  using Fn = errors::Result<std::string> (*)(const sys::System&);
  struct Case {
    std::string os;
    std::string home;
    Fn fn;
    std::string want;
  };
  const Case cases[] = {
      {"linux", "/h", firefoxManifestInternal, "/h/.mozilla/native-messaging-hosts/sorvane.json"},
      {"linux", "/h", chromeManifestInternal, "/h/.config/google-chrome/NativeMessagingHosts/sorvane.json"},
      {"linux", "/h", chromiumManifestInternal, "/h/.config/chromium/NativeMessagingHosts/sorvane.json"},
      {"windows", "C:\\h", firefoxManifestInternal, "C:\\h\\AppData\\Local\\Sorvane\\Firefox\\sorvane.json"},
      {"windows", "C:\\h", chromeManifestInternal, "C:\\h\\AppData\\Local\\Sorvane\\Chrome\\sorvane.json"},
      {"windows", "C:\\h", chromiumManifestInternal, "C:\\h\\AppData\\Local\\Sorvane\\Chrome\\sorvane.json"},
      {"darwin", "/h", firefoxManifestInternal,
       "/h/Library/Application Support/Mozilla/NativeMessagingHosts/sorvane.json"},
      {"darwin", "/h", chromeManifestInternal,
       "/h/Library/Application Support/Google/Chrome/NativeMessagingHosts/sorvane.json"},
      {"darwin", "/h", chromiumManifestInternal,
       "/h/Library/Application Support/Chromium/NativeMessagingHosts/sorvane.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    FakeSystem fake{.os = c.os, .home = c.home};
    EXPECT_EQ(c.fn(fake.Get()).value(), c.want);
    ASSERT_EQ(fake.made.size(), 1u);
    EXPECT_EQ(fake.made[0] + (c.os == "windows" ? "\\" : "/") + "sorvane.json", c.want);
  }
}

TEST(ManifestTest, RealHomeFollowsSnapAndWrapsLookupErrors) {
  FakeSystem snap{.home = "/home/u"};
  snap.env["SNAP_REAL_HOME"] = "/home/real";
  snap.env["SNAP_USER_COMMON"] = "/snapdata";
  // SNAP_REAL_HOME takes the place of home for manifests, and SNAP_USER_COMMON plays no part.
  EXPECT_EQ(firefoxManifestInternal(snap.Get()).value(), "/home/real/.mozilla/native-messaging-hosts/sorvane.json");

  FakeSystem no_home{.home = ""};
  // The missing home is wrapped twice: once by the home lookup and once by the chrome manifest
  // lookup.
  EXPECT_EQ(chromeManifestInternal(no_home.Get()).error().Message(),
            "error getting real home dir while getting chrome manifest path: error getting home dir: $HOME is not "
            "defined");

  FakeSystem fake;
  auto sys = fake.Get();
  sys.make_dirs = [](const std::string&) -> errors::Result<void> {
    return errors::Fail(errors::Error::New("read-only"));
  };
  // A failing make_dirs is reported with the chromium manifest named.
  EXPECT_EQ(chromiumManifestInternal(sys).error().Message(),
            "error creating folder while getting chromium manifest path: read-only");
}

}  // namespace
}  // namespace sorvane::paths
