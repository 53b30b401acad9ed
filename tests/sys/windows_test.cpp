// The Windows side of the system seam, on Windows (or Wine).

#include <windows.h>
#undef ReplaceFile

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "sys/files.hpp"
#include "sys/system.hpp"
#include "sys/windows.hpp"

namespace sorvane::sys {
namespace {

// Iterating with a wide path and converting names back to UTF-8 keeps non-ASCII names intact.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(windows::Wide(folder))) {
    names.push_back(windows::Narrow(entry.path().filename().wstring()));
  }
  std::ranges::sort(names);
  return names;
}

TEST(WindowsTextTest, UTF8AndUTF16RoundTrip) {
  // Each literal becomes a std::string at its first NUL, so the last case is "a\r\nb".
  for (const std::string text : {"", "plain", "Ünïcode — 日本", "emoji 😀 beyond the BMP", "a\r\nb\0c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(windows::Narrow(windows::Wide(text)), text);
  }
  EXPECT_EQ(windows::Wide("日本"), std::wstring(L"\u65e5\u672c"));
}

TEST(WindowsSystemTest, RealSystemAnswersFromWindows) {
  const System& real = System::Real();
  EXPECT_EQ(real.os, "windows");
  auto exe = real.executable();
  ASSERT_TRUE(exe) << exe.error().Message();
  // The executable is expected to be this test binary.
  EXPECT_TRUE(exe->ends_with("sys_test.exe")) << *exe;
  EXPECT_EQ(exe->find('/'), std::string::npos) << "a Windows path: " << *exe;

  // The value is set through the wide API, so getenv must convert it from UTF-16.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"SORVANE_TEST_VALUE", L"日本"));
  EXPECT_EQ(real.getenv("SORVANE_TEST_VALUE"), "日本");
  // An unset variable reads as an empty string.
  EXPECT_EQ(real.getenv("SORVANE_TEST_UNSET"), "");
  auto home = real.home_dir();
  ASSERT_TRUE(home);
  EXPECT_EQ(*home, real.getenv("USERPROFILE"));
}

TEST(WindowsSystemTest, FilesAndFoldersWithWideNames) {
  testing::TempDir dir;
  const System& real = System::Real();
  const std::string folder = JoinPath("windows", {dir.Path(), "日本", "ß"});
  ASSERT_TRUE(real.make_dirs(folder));
  EXPECT_TRUE(real.make_dirs(folder)) << "an existing folder is success";
  const std::string file = JoinPath("windows", {folder, "ü.txt"});

  auto missing = real.read_file(file);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotExist)) << missing.error().Message();
  EXPECT_TRUE(real.look_up(file).error().Is(ErrNotExist));
  EXPECT_FALSE(real.read_file(folder)) << "a folder is not a file";

  // Bytes are written and read as they are: no CR/LF translation.
  const std::string content("line\nnext\r\nend\0", 15);
  ASSERT_TRUE(ReplaceFile(file, content));
  // The second call replaces a file that already exists.
  ASSERT_TRUE(ReplaceFile(file, content + "more"));
  EXPECT_TRUE(real.look_up(file));
  auto read = real.read_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, content + "more");
  // After both writes, only the target file remains in the folder.
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"ü.txt"}) << "no temporary file is left";
}

TEST(WindowsSystemTest, TemporariesOfEndedProcessesAreCleared) {
  testing::TempDir dir;
  const std::string file = JoinPath("windows", {dir.Path(), "m.json"});
  // Process IDs are multiples of four on Windows: 3 is never one.
  testing::WriteFile(file + ".tmp-3-0", "left by a killed process");
  // A temporary file named with this process's own ID must survive the cleanup.
  const std::string mine = file + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-99";
  testing::WriteFile(mine, "a write under way");
  ASSERT_TRUE(ReplaceFile(file, "{}"));
  // A temporary file whose process ID cannot exist counts as ended and is removed.
  EXPECT_FALSE(testing::Exists(file + ".tmp-3-0"));
  EXPECT_TRUE(testing::Exists(mine)) << "a running process's file stays";
}

TEST(WindowsSystemTest, MakesFreshTemporaryFolders) {
  testing::TempDir dir;
  std::string first = dir.File("x-XXXXXX");
  std::string second = first;
  ASSERT_NE(::mkdtemp(first.data()), nullptr);
  ASSERT_NE(::mkdtemp(second.data()), nullptr);
  // Each call fills in the XXXXXX differently, so the two folders are distinct.
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::is_directory(first));
  std::string bad = dir.File("no-pattern");
  // A template without a trailing XXXXXX is rejected with nullptr.
  EXPECT_EQ(::mkdtemp(bad.data()), nullptr);
}

}  // namespace
}  // namespace sorvane::sys
