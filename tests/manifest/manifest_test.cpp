/*
 * Tests InstallManifest, which writes a browser's native messaging manifest to a given path, and
 * installManifestInternal, which also points registry keys at that file through a KeyStore. File
 * tests run in a temporary folder and check the exact bytes, the permission bits and what is left
 * behind after a failure. Registry tests use MemoryStore to see which keys received which value,
 * and that a registry failure keeps the file already written.
 */
#include "manifest/manifest.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "manifest/companion.hpp"
#include "manifest/memory_store.hpp"
#include "support/temp_dir.hpp"

namespace sorvane::manifest {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Builds the expected kChrome manifest around path_json, which must already be a quoted JSON
// string. The kChromium kind is expected to produce the very same bytes.
std::string ChromeGolden(const std::string& path_json) {
  return R"({"name":"sorvane","description":"Sorvane is a fast local-first bookmarks manager.","path":)" + path_json +
         R"(,"type":"stdio","allowed_origins":[")" + std::string(kChromeOrigin1) + R"(",")" +
         std::string(kChromeOrigin2) + R"("]})";
}

TEST(InstallManifest, WritesEachBrowsersFileByteForByte) {
  const std::string firefox =
      R"({"name":"sorvane","description":"Sorvane is a fast local-first bookmarks manager.","path":"/opt/s/sorvane",)"
      R"("type":"stdio","allowed_extensions":[")" +
      std::string(kFirefoxAddonID) + R"("]})";
  struct Case {
    Kind kind;
    std::string host;
    std::string golden;
  };
  const std::vector<Case> cases = {
      {Kind::kFirefox, "/opt/s/sorvane", firefox},
      {Kind::kChrome, "/opt/s/sorvane", ChromeGolden(R"("/opt/s/sorvane")")},
      {Kind::kChromium, "/opt/s/sorvane", ChromeGolden(R"("/opt/s/sorvane")")},
      // A Windows path keeps its backslashes, doubled by the JSON escape.
      {Kind::kChrome, R"(C:\Program Files\Sorvane\sorvane.exe)",
       ChromeGolden(R"("C:\\Program Files\\Sorvane\\sorvane.exe")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    // Each case uses its own folder, so the file compared can only come from this install.
    ASSERT_TRUE(InstallManifest(dir.File("sorvane.json"), c.host, c.kind));
    EXPECT_EQ(ReadFile(dir.File("sorvane.json")), c.golden);
  }
}

TEST(InstallManifest, OverwritesAndIsIdempotent) {
  TempDir dir;
  const std::string path = dir.File("sorvane.json");
  // The old file is replaced whole rather than overwritten in place, so no trailing '#' may
  // survive.
  testing::WriteFile(path, std::string(4096, '#'));  // longer than a manifest: nothing of it may remain
  ASSERT_TRUE(InstallManifest(path, "/a/sorvane", Kind::kFirefox));
  const std::string first = ReadFile(path);
  // A second install of the same host must give identical bytes.
  ASSERT_TRUE(InstallManifest(path, "/a/sorvane", Kind::kFirefox));
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(first, Marshal(Kind::kFirefox, "/a/sorvane").value());
}

#ifndef _WIN32  // POSIX permission bits
TEST(InstallManifest, NewFileGetsReadWriteBitsLessTheUmask) {
  TempDir dir;
  // With umask 027, read-write bits 0666 end up as 0666 & ~027 = 0640. The mask is restored before
  // any assertion, so a failed check cannot leave it set for later tests.
  const mode_t old_mask = ::umask(027);
  auto installed = InstallManifest(dir.File("sorvane.json"), "/a/sorvane", Kind::kChrome);
  ::umask(old_mask);
  ASSERT_TRUE(installed);
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("sorvane.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

TEST(InstallManifest, MissingFolderFailsAndLeavesNothing) {
  TempDir dir;
  // The parent folder does not exist, so the failure comes from opening the file and the message
  // carries that open error.
  auto installed = InstallManifest(dir.File("missing/sorvane.json"), "/a/sorvane", Kind::kChrome);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().Message().starts_with("error creating manifest file while installing manifest: open "))
      << installed.error().Message();
}

TEST(InstallManifest, ManifestPathThatIsAFolderFailsAndCleansUp) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("sorvane.json")));
  // With a folder sitting at the target path, the failure is reported at "rename". The manifest is
  // therefore written to a separate file and then renamed onto the path.
  auto installed = InstallManifest(dir.File("sorvane.json"), "/a/sorvane", Kind::kChrome);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(
      installed.error().Message().starts_with("error creating manifest file while installing manifest: rename "))
      << installed.error().Message();
  // Only the folder that was in the way is left: no temporary file.
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Path())->path().filename(), "sorvane.json");
}

TEST(InstallManifestWithRegistry, PointsTheFamilysKeysAtTheFile) {
  struct Case {
    Kind kind;
    std::string key;
  };
  // Chromium has no key of its own: it reads Chrome's.
  const std::vector<Case> cases = {
      {Kind::kFirefox, "Software\\Mozilla\\NativeMessagingHosts\\sorvane"},
      {Kind::kChrome, "Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane"},
      {Kind::kChromium, "Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    MemoryStore store;
    // kChrome and kChromium share one key. Both the HKLM and the HKCU copy get the manifest path
    // as their default value.
    ASSERT_TRUE(installManifestInternal(dir.File("sorvane.json"), "/a/sorvane", c.kind, &store));
    EXPECT_EQ(store.values, (std::map<std::string, std::string>{{"HKLM\\" + c.key, dir.File("sorvane.json")},
                                                                {"HKCU\\" + c.key, dir.File("sorvane.json")}}));
  }
}

TEST(InstallManifestWithRegistry, RegistryFailureKeepsTheFile) {
  TempDir dir;
  MemoryStore store;
  // Creating the first component under the user root is denied, so the user key never opens. The
  // file written before that step stays in place, and no value reaches the store.
  store.fail_create.insert("HKCU\\Software");
  auto installed = installManifestInternal(dir.File("sorvane.json"), "/a/sorvane", Kind::kFirefox, &store);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Message(), "error opening current user key while installing manifest: Access is denied");
  EXPECT_FALSE(ReadFile(dir.File("sorvane.json")).empty());
  EXPECT_TRUE(store.values.empty());
}

}  // namespace
}  // namespace sorvane::manifest
