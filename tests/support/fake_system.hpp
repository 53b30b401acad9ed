#pragma once

#include <map>
#include <string>
#include <vector>

#include "sys/system.hpp"

namespace sorvane::testing {

// A System with fixed answers: the given OS name, environment and home
// folder, an executable path, a clock that starts at zero and advances only
// when told, and a folder maker that records what it was asked to make
// (without touching the disk). Files are looked up and read for real: the
// files of a test are real ones in its temporary folder.
struct FakeSystem {
  std::string os = "linux";
  std::map<std::string, std::string> env;
  std::string home = "/home/user";
  std::string executable = "/opt/sorvane/bin/sorvane";
  std::vector<std::string> made;  // folders make_dirs was asked for
  long long clock_ns = 0;

  // The System view of this fake; it refers back to this object.
  sys::System Get();
};

// The real System with one difference: HOME and the snap variables come
// from `home` (and no snap), so nothing touches the real home folder.
sys::System RealWithHome(const std::string& home);

// The data folder under `home` in the layout of the system this test runs
// on, as its users find it.
std::string DataFolder(const std::string& home);

}  // namespace sorvane::testing
