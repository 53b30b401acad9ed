#pragma once

#include <cstdlib>
#include <string>

namespace sorvane::testing {

// The build folder the tests run from (CTest sets SORVANE_BUILD_DIR).
inline std::string buildDir() {
  const char* build = std::getenv("SORVANE_BUILD_DIR");
  return build != nullptr ? build : ".";
}

// The built executable: tests run it as a user would.
inline std::string executable() { return buildDir() + "/src/app/sorvane"; }

// What a run of a command gave: its status and both output streams.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

}  // namespace sorvane::testing
