/*
 * Checks the path helpers and the real System. JoinPath and ParentDir take the operating-system
 * name as an argument, so the rules of every platform are tested on any host. make_dirs and
 * executable act on the running machine.
 */
#include "sys/system.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace sorvane::sys {
namespace {

TEST(PathTest, JoinAndCleanPerOperatingSystem) {
  struct Case {
    std::string_view os;
    std::initializer_list<std::string_view> elements;
    std::string want;
  };
  const Case cases[] = {
      {"linux", {"/home/u", ".sorvane", "bookmarks.db"}, "/home/u/.sorvane/bookmarks.db"},
      {"linux", {"/home/u/", "./a//b", "../c"}, "/home/u/a/c"},
      {"linux", {"", "x"}, "x"},
      {"linux", {"/..", "a"}, "/a"},
      {"darwin", {"/Users/u", "Library", "Application Support"}, "/Users/u/Library/Application Support"},
      {"windows", {"C:\\Users\\u", "AppData", "Local"}, "C:\\Users\\u\\AppData\\Local"},
      {"windows", {"C:/Users/u/", "x"}, "C:\\Users\\u\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(JoinPath(c.os, c.elements), c.want);
  }
  EXPECT_EQ(ParentDir("linux", "/opt/bin/sorvane-dev"), "/opt/bin");
  EXPECT_EQ(ParentDir("windows", "C:\\apps\\sorvane.exe"), "C:\\apps");
  // A name with no separator has "." as its parent.
  EXPECT_EQ(ParentDir("linux", "sorvane"), ".");
}

TEST(RealSystemTest, MakeDirsCreatesTreesAndAcceptsExistingFolders) {
  testing::TempDir dir;
  const std::string deep = dir.File("a/b/c");
  ASSERT_TRUE(System::Real().make_dirs(deep));
  EXPECT_TRUE(testing::Exists(deep));
  EXPECT_TRUE(System::Real().make_dirs(deep)) << "an existing folder is success";

  testing::WriteFile(dir.File("file"), "x");
  // Nothing can be created beneath a regular file.
  auto failed = System::Real().make_dirs(dir.File("file/sub"));
  EXPECT_FALSE(failed.has_value());
}

TEST(RealSystemTest, ExecutableIsAnAbsolutePath) {
  auto exe = System::Real().executable();
  ASSERT_TRUE(exe) << exe.error().Message();
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::path(*exe).is_absolute()) << *exe;
  EXPECT_EQ(System::Real().os, "windows");
#else
  EXPECT_EQ(exe->front(), '/');
  // Every non-Windows build is expected to report "linux".
  EXPECT_EQ(System::Real().os, "linux");
#endif
}

}  // namespace
}  // namespace sorvane::sys
