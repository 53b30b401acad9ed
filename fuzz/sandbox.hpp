#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sorvane::fuzz {

// Makes a fresh folder, in memory under /dev/shm where the system has it
// (every commit syncs its file, which costs nothing there) and under /tmp
// otherwise, points HOME and the snap variables at it so
// that configuration, default database and manifests all land inside, and
// removes it when the process exits. The working directory stays: libFuzzer's
// corpus and artifact paths may be relative to it. Returns the folder.
inline const std::string& EnterSandbox(const std::string& name) {
  static std::string folder;
  std::error_code error;
  const std::string base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
  folder = base + "/sorvane-" + name + "-fuzz-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  ::setenv("SNAP_USER_COMMON", folder.c_str(), 1);
  ::setenv("SNAP_REAL_HOME", folder.c_str(), 1);
  ::setenv("HOME", folder.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace sorvane::fuzz
