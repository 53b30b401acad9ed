#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/registry.hpp"

namespace sorvane::manifest {

// A registry in memory: keys are named by their full path below a root
// ("HKLM\Software\..."); every open handle is tracked so that a test can see
// what was left open. Failures are injected by full path: a denied access
// (fail_*), or another failure (broken).
class MemoryStore final : public KeyStore {
 public:
  std::map<std::string, std::string> values;  // full key path -> default value
  std::vector<std::string> log;               // "create X", "set X", "close X" in call order
  std::set<std::string> fail_create;
  std::set<std::string> fail_set;
  std::set<std::string> broken;  // creating fails, not for lack of rights

  Key RootKey(Root root) override { return root == Root::kLocalMachine ? kMachine : kUser; }

  errors::Result<Key> CreateKey(Key parent, const std::string& name) override {
    const std::string path = nameOf(parent) + "\\" + name;
    log.push_back("create " + path);
    if (fail_create.contains(path)) return errors::Fail(errors::Error(ErrAccessDenied));
    if (broken.contains(path)) return errors::Fail(errors::Error::New("The configuration registry key is invalid"));
    const Key key = next_++;
    open_[key] = path;
    return key;
  }

  errors::Result<void> SetDefaultString(Key key, const std::string& value) override {
    log.push_back("set " + nameOf(key));
    if (fail_set.contains(nameOf(key))) return errors::Fail(errors::Error(ErrAccessDenied));
    values[nameOf(key)] = value;
    return {};
  }

  void Close(Key key) override {
    log.push_back("close " + nameOf(key));
    EXPECT_TRUE(open_.erase(key)) << "closed a key that is not open: " << key;
  }

  size_t OpenKeys() const { return open_.size(); }

 private:
  static constexpr Key kMachine = 1;
  static constexpr Key kUser = 2;

  std::string nameOf(Key key) const {
    if (key == kMachine) return "HKLM";
    if (key == kUser) return "HKCU";
    auto it = open_.find(key);
    return it == open_.end() ? "?" : it->second;
  }

  std::map<Key, std::string> open_;
  Key next_ = 100;
};

}  // namespace sorvane::manifest
