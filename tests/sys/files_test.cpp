#include "sys/files.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace sorvane::sys {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The ID of a process that has ended.
pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ReplaceFileTest, NewAndReplacedFilesLeaveNothingBeside) {
  testing::TempDir dir;
  const std::string path = dir.File("sorvane.toml");
  ASSERT_TRUE(ReplaceFile(path, "first"));
  EXPECT_EQ(testing::ReadFile(path), "first");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceFile(path, "second"));
  EXPECT_EQ(testing::ReadFile(path), "second");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"sorvane.toml"});

  auto missing = ReplaceFile(dir.File("no/such.toml"), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().stage, ReplaceStage::kCreate);
  EXPECT_TRUE(missing.error().error.Message().starts_with("open " + dir.File("no/such.toml.tmp-")))
      << missing.error().error.Message();
}

// A process killed after naming its temporary file leaves it behind; the
// next write clears those of ended processes, and only those.
TEST(ReplaceFileTest, TemporariesOfEndedProcessesAreCleared) {
  testing::TempDir dir;
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(::getpid());
  const std::vector<std::string> kept = {
      "other.toml.tmp-" + ended + "-0",      // another file's
      "sorvane.toml.tmp-" + running + "-7",  // a write that may be under way
      "sorvane.toml.tmp-notes",              // not a name we give
      "sorvane.toml.tmp-" + ended,           // nor this
  };
  for (const auto& name : kept) testing::WriteFile(dir.File(name), "x");
  testing::WriteFile(dir.File("sorvane.toml.tmp-" + ended + "-0"), "half");
  testing::WriteFile(dir.File("sorvane.toml.tmp-" + ended + "-12"), "half");

  ASSERT_TRUE(ReplaceFile(dir.File("sorvane.toml"), "whole"));
  std::vector<std::string> want = kept;
  want.push_back("sorvane.toml");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir.Path()), want);
}

}  // namespace
}  // namespace sorvane::sys
