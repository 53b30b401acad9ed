/*
 * Builds sys::System values for tests: Get wraps a FakeSystem's fields in callbacks that read them
 * at each call, so a test may change env, home or clock_ns after Get and the change is seen;
 * RealWithHome keeps the real system but answers with a given home.
 */
#include "support/fake_system.hpp"

namespace sorvane::testing {

sys::System FakeSystem::Get() {
  sys::System s;
  s.os = os;
  s.getenv = [this](std::string_view name) {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::string() : it->second;
  };
  s.home_dir = [this]() -> errors::Result<std::string> {
    // An empty home makes home_dir fail; executable works the same way.
    if (home.empty()) return errors::Fail(errors::Error::New("$HOME is not defined"));
    return home;
  };
  s.executable = [this]() -> errors::Result<std::string> {
    if (executable.empty()) return errors::Fail(errors::Error::New("executable not found"));
    return executable;
  };
  s.make_dirs = [this](const std::string& path) -> errors::Result<void> {
    // Recorded only, and it always succeeds.
    made.push_back(path);
    return {};
  };
  s.look_up = sys::System::Real().look_up;
  s.read_file = sys::System::Real().read_file;
  s.now = [this]() { return std::chrono::nanoseconds(clock_ns); };
  return s;
}

sys::System RealWithHome(const std::string& home) {
  sys::System s = sys::System::Real();
  s.getenv = [real = sys::System::Real().getenv](std::string_view name) -> std::string {
    // Both snap variables read as empty whatever the real environment holds; other names go to the
    // real getenv.
    if (name == "SNAP_USER_COMMON" || name == "SNAP_REAL_HOME") return {};
    return real(name);
  };
  s.home_dir = [home]() -> errors::Result<std::string> { return home; };
  return s;
}

std::string DataFolder(const std::string& home) {
  const std::string_view os = sys::BuildOS();
  if (os == "windows") return sys::JoinPath(os, {home, "AppData", "Local", "Sorvane"});
  if (os == "darwin") return sys::JoinPath(os, {home, "Library", "Application Support", "Sorvane"});
  return sys::JoinPath(os, {home, ".sorvane"});
}

}  // namespace sorvane::testing
