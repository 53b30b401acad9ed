#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/sorvane.hpp"
#include "support/fake_system.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "sys/system.hpp"

namespace sorvane {

// Every test gets its own data folder, reached the way users reach theirs:
// through the environment (SNAP_USER_COMMON), so the real home is never
// touched and the default database is a fresh real file.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SNAP_USER_COMMON", dir_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("SNAP_USER_COMMON"); }

  // A file in this test's data folder.
  std::string DataFile(std::string_view name) const {
    return sys::JoinPath(sys::BuildOS(), {testing::DataFolder(dir_.Path()), name});
  }
  std::string DBPath() const { return DataFile("bookmarks.db"); }
  std::string Rows() const { return testing::DumpRows(DBPath()); }

  testing::TempDir dir_;
};

// The value of a result that must succeed.
template <class T>
T Must(Result<T> result) {
  if (!result) {
    ADD_FAILURE() << result.error().Message();
    return T{};
  }
  return std::move(*result);
}

inline void Must(Result<void> result) {
  if (!result) ADD_FAILURE() << result.error().Message();
}

// The error of a result that must fail.
template <class T>
errors::Error MustFail(const Result<T>& result) {
  if (result) {
    ADD_FAILURE() << "expected a failure";
    return errors::Error::New("<succeeded>");
  }
  return result.error();
}

}  // namespace sorvane
