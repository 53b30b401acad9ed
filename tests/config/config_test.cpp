/*
 * Tests reading and rewriting the TOML configuration. GetConfig loads the file and keeps only its
 * db value. UpdateConfig reads the current record, hands it to a modifier function and writes the
 * whole file back as one escaped db line. Errors are checked as exact messages, each layer adding
 * its "while ..." context. The internal variants take a sys::System whose look-up and
 * folder-making calls can be replaced, which lets a file seem present yet be absent when read.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

namespace sorvane::config {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

auto setDB(std::string db) {
  return [db = std::move(db)](Config& c) { c.DB = db; };
}

TEST(GetConfigTest, MissingFileIsEmptyConfig) {
  TempDir dir;
  // A missing file is not an error: the result is a config with an empty DB.
  auto got = GetConfig(dir.File("sorvane.toml"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->DB, "");
}

TEST(GetConfigTest, ReadsDbAndIgnoresOtherKeys) {
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  WriteFile(path, "db = \"/tmp/x.db\"\n");
  EXPECT_EQ(GetConfig(path).value().DB, "/tmp/x.db");
  // Unknown keys, a later table and a single-quoted literal string are all accepted.
  WriteFile(path, "theme = \"dark\"\ndb = '/tmp/x.db'\n[other]\nkey = 1\n");
  EXPECT_EQ(GetConfig(path).value().DB, "/tmp/x.db");
}

TEST(GetConfigTest, InvalidFilesFail) {
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  // A key with no value fails while loading, before any field is decoded.
  WriteFile(path, "db = \n");
  auto invalid = GetConfig(path);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().Message().starts_with("error loading config while getting config: "))
      << invalid.error().Message();

  // Valid TOML of the wrong type fails later, while decoding into the string field.
  WriteFile(path, "db = 12\n");
  EXPECT_EQ(GetConfig(path).error().Message(),
            "error unmarshalling config while getting config: toml: cannot decode TOML integer into field db of "
            "type string");

  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder.toml")));
  auto folder = GetConfig(dir.File("folder.toml"));
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().Message().starts_with("error loading config while getting config: "));
}

#ifndef _WIN32  // POSIX errors: a folder read as a file, a loop of links
// Files that are there but cannot be read, in a folder whose name is the
// text of a missing file's error: each is reported, never taken for a
// missing configuration, and left as it was.
TEST(GetConfigTest, UnreadableFilesAreNeverTakenForMissingOnes) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); },
       "read <PATH>: Is a directory"},
      {"a loop of links", [](const std::string& path) { ASSERT_EQ(::symlink("sorvane.toml", path.c_str()), 0); },
       "open <PATH>: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir.File("no such file or directory");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/sorvane.toml";
    // The symbolic link's target is its own name, relative to the folder, so opening it loops.
    c.make(path);
    std::string reason = c.reason;
    // Fills in the six-character <PATH> placeholder, so 'read <PATH>: Is a directory' becomes
    // 'read', the full path and ': Is a directory'.
    reason.replace(reason.find("<PATH>"), 6, path);

    auto got = GetConfig(path);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().Is(ErrConfigMissing));
    EXPECT_EQ(got.error().Message(), "error loading config while getting config: " + reason);

    // An update must fail with the same cause wrapped in its own context, and must not write a
    // fresh file as it does for a missing one.
    auto updated = UpdateConfig(folder, path, setDB("/x.db"));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().Message(),
              "error getting config while updating config: error loading config while getting config: " + reason);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().string());
    // The folder still holds only the original entry, so no new or temporary file was left.
    EXPECT_EQ(left, std::vector<std::string>{path});
  }
}
#endif

// A file seen by the look-up and gone when read: the configuration is
// missing after all, and a write makes the data folder and the file.
TEST(UpdateConfigTest, FileGoneBeforeTheReadIsMissingAndWrittenAnew) {
  TempDir dir;
  const std::string folder = dir.File("data");
  const std::string path = folder + "/sorvane.toml";
  testing::FakeSystem fake;
  sys::System system = fake.Get();
  // The look-up reports the file as present though it was never created, as if it vanished before
  // the read.
  system.look_up = [](const std::string&) -> errors::Result<void> { return {}; };
  // Records each folder asked for, then really makes it so the write can go ahead.
  system.make_dirs = [&fake](const std::string& made) {
    fake.made.push_back(made);
    return sys::System::Real().make_dirs(made);
  };

  auto got = getConfigInternal(system, path);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrConfigMissing));
  EXPECT_EQ(got.error().Message(), "config missing");

  ASSERT_TRUE(updateConfigInternal(system, folder, path, setDB("/x.db")));
  EXPECT_EQ(fake.made, std::vector<std::string>{folder});
  EXPECT_EQ(ReadFile(path), "db = \"/x.db\"\n");
}

TEST(UpdateConfigTest, WritesExactlyOneEscapedLine) {
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  ASSERT_TRUE(UpdateConfig(dir.Path(), path, setDB("C:\\data\\b.db")));
  // Backslashes are doubled in the basic string, so C:\data\b.db is written as C:\\data\\b.db and
  // reads back unchanged.
  EXPECT_EQ(ReadFile(path), "db = \"C:\\\\data\\\\b.db\"\n");
  EXPECT_EQ(GetConfig(path).value().DB, "C:\\data\\b.db");

  EXPECT_EQ(Marshal(Config{}), "db = \"\"\n");
  EXPECT_EQ(Marshal(Config{"a\"b\b\t\n\f\r\x01\x7f\u00e9"}), "db = \"a\\\"b\\b\\t\\n\\f\\r\\u0001\\u007F\u00e9\"\n");
}

TEST(UpdateConfigTest, EveryWrittenPathReadsBack) {
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  std::string every;
  // Every ASCII code from 1 to 127, then a two-byte and a four-byte UTF-8 character.
  for (int c = 1; c < 128; ++c) every += static_cast<char>(c);
  every += "\u00e9\U0001F4D6";
  ASSERT_TRUE(UpdateConfig(dir.Path(), path, setDB(every)));
  auto got = GetConfig(path);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->DB, every);
}

#ifndef _WIN32  // POSIX permission bits
TEST(UpdateConfigTest, ReplacesWholeContentKeepingPermissions) {
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  // The theme key must be gone afterwards, since the whole file is replaced. Its mode 0640 must
  // carry over.
  WriteFile(path, "db = \"/old.db\"\ntheme = \"dark\"\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Config seen;
  ASSERT_TRUE(UpdateConfig(dir.Path(), path, [&](Config& c) {
    seen = c;
    c.DB = "/new.db";
  }));
  EXPECT_EQ(seen.DB, "/old.db") << "the update function receives the current record";
  EXPECT_EQ(ReadFile(path), "db = \"/new.db\"\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

TEST(UpdateConfigTest, InvalidFileIsLeftUnchanged) {
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  WriteFile(path, "not toml at all");
  auto result = UpdateConfig(dir.Path(), path, setDB("/x.db"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Message().starts_with(
      "error getting config while updating config: error loading config while getting config: "));
  // The unreadable content stays as it was, since the update stops at reading.
  EXPECT_EQ(ReadFile(path), "not toml at all");
}

#ifndef _WIN32  // POSIX permission bits
TEST(UpdateConfigTest, UnwritableFolderFailsAndLeavesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  const auto path = dir.File("sorvane.toml");
  // Without write permission on the folder, the config file cannot be created.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  auto result = UpdateConfig(dir.Path(), path, setDB("/x.db"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Message().starts_with("error creating config file while updating config: "));
}
#endif

}  // namespace
}  // namespace sorvane::config
