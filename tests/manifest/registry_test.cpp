/*
 * Tests openKey and writeKey against MemoryStore, whose log records every create, set and close in
 * call order. openKey walks a backslash-separated path below a root key, one component at a time.
 * writeKey uses openKey to set the same default value under the current-user root and then under
 * the local-machine root. Every test also checks that no handle is left open, including after a
 * failure.
 */
#include "manifest/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifest/memory_store.hpp"

namespace sorvane::manifest {
namespace {

using ::testing::ElementsAre;

TEST(OpenKey, CreatesEachComponentAndClosesIntermediates) {
  MemoryStore store;
  auto key = openKey(store, store.RootKey(Root::kCurrentUser), "Software\\Mozilla\\NativeMessagingHosts\\sorvane");
  ASSERT_TRUE(key);
  // Each component is created under its parent, and the parent is closed only after the child is
  // open. So at most two keys are open at once, and only the last one is handed back.
  EXPECT_THAT(store.log,
              ElementsAre("create HKCU\\Software", "create HKCU\\Software\\Mozilla", "close HKCU\\Software",
                          "create HKCU\\Software\\Mozilla\\NativeMessagingHosts", "close HKCU\\Software\\Mozilla",
                          "create HKCU\\Software\\Mozilla\\NativeMessagingHosts\\sorvane",
                          "close HKCU\\Software\\Mozilla\\NativeMessagingHosts"));
  EXPECT_EQ(store.OpenKeys(), 1u);  // only the returned key
}

TEST(OpenKey, FailingComponentReturnsItsErrorAndLeavesNothingOpen) {
  MemoryStore store;
  // The second component is denied. The store's bare error comes back with no added context, and
  // the already opened "HKLM\Software" has been closed.
  store.fail_create.insert("HKLM\\Software\\Google");
  auto key = openKey(store, store.RootKey(Root::kLocalMachine), "Software\\Google\\Chrome");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().Message(), "Access is denied");
  EXPECT_EQ(store.OpenKeys(), 0u);
}

TEST(WriteKey, WritesUserKeyThenMachineKey) {
  MemoryStore store;
  ASSERT_TRUE(writeKey(store, "Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane", "C:\\m\\sorvane.json"));
  // The map sorts HKLM ahead of HKCU, so the order of writing is checked from the log instead.
  EXPECT_EQ(store.values, (std::map<std::string, std::string>{
                              {"HKLM\\Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane", "C:\\m\\sorvane.json"},
                              {"HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane", "C:\\m\\sorvane.json"},
                          }));
  std::vector<std::string> sets;
  for (const auto& entry : store.log) {
    if (entry.starts_with("set ")) sets.push_back(entry);
  }
  EXPECT_THAT(sets, ElementsAre("set HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane",
                                "set HKLM\\Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane"));
  EXPECT_EQ(store.OpenKeys(), 0u);
}

// A user without administrator rights installs with the user's key, which
// the browsers read; a failure that is not about rights is reported.
TEST(WriteKey, Outcomes) {
  struct Case {
    std::string name;
    std::string fail_create;
    std::string fail_set;
    std::string broken;
    std::string error;  // empty: success
    bool user_written;
    bool machine_touched;
  };
  // User key failures stop the write before the machine root is touched. A denied machine key is
  // skipped and the call still succeeds, since the user's key is enough. Any other machine failure
  // is reported with its own message.
  const std::vector<Case> cases = {
      {"user key cannot be opened", "HKCU\\A\\B", "", "",
       "error opening current user key while installing manifest: Access is denied", false, false},
      {"user key cannot be written", "", "HKCU\\A\\B", "",
       "error writing current user key while installing manifest: Access is denied", false, false},
      {"no rights to open the machine key", "HKLM\\A", "", "", "", true, true},
      {"no rights to write the machine key", "", "HKLM\\A\\B", "", "", true, true},
      {"machine key broken", "", "", "HKLM\\A",
       "error opening local machine key while installing manifest: The configuration registry key is invalid", true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    // An empty string means no failure of that sort is injected.
    if (!c.fail_create.empty()) store.fail_create.insert(c.fail_create);
    if (!c.fail_set.empty()) store.fail_set.insert(c.fail_set);
    if (!c.broken.empty()) store.broken.insert(c.broken);
    auto written = writeKey(store, "A\\B", "/m.json");
    if (c.error.empty()) {
      EXPECT_TRUE(written) << written.error().Message();
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().Message(), c.error);
    }
    // Any create under HKLM counts as touching the machine key, whether or not it succeeded.
    const bool touched = std::any_of(store.log.begin(), store.log.end(),
                                     [](const std::string& entry) { return entry.starts_with("create HKLM"); });
    EXPECT_EQ(touched, c.machine_touched);
    EXPECT_EQ(store.values.contains("HKCU\\A\\B"), c.user_written);
    // No case gets the machine value written: each one either stops before it or makes it fail.
    EXPECT_FALSE(store.values.contains("HKLM\\A\\B"));
    EXPECT_EQ(store.OpenKeys(), 0u);
  }
}

}  // namespace
}  // namespace sorvane::manifest
