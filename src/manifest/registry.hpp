#pragma once

// The registry logic of manifest installation, written against a small key
// store so that it runs, and is tested, the same everywhere; the store over
// the Windows registry exists only in Windows builds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace sorvane::manifest {

// An open key of a KeyStore; its meaning is the store's.
using Key = std::uintptr_t;

enum class Root { kLocalMachine, kCurrentUser };

// A store's failure for a key the process has no rights to (the Windows
// registry's ERROR_ACCESS_DENIED), under the system's own message.
inline const errors::Sentinel ErrAccessDenied{"Access is denied"};

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The predefined key for `root`; always open, never closed.
  virtual Key RootKey(Root root) = 0;
  // Creates the subkey `name` of `parent`, or opens it when it exists, for
  // writing.
  virtual errors::Result<Key> CreateKey(Key parent, const std::string& name) = 0;
  // Sets the key's default (unnamed) value to `value` as a string.
  virtual errors::Result<void> SetDefaultString(Key key, const std::string& value) = 0;
  virtual void Close(Key key) = 0;
};

// Opens `key_path` below `root` one "\"-separated component at a time,
// creating what is missing, and closes each intermediate key once the next
// is open (never the root). Returns the last key, which the caller closes.
// A component that cannot be created or opened fails with the store's error;
// nothing stays open then.
errors::Result<Key> openKey(KeyStore& store, Key root, std::string_view key_path);

// Sets the default value of `key_path` to `manifest_path`, first below
// HKEY_CURRENT_USER, then below HKEY_LOCAL_MACHINE; every key it opened is
// closed again, also on failure. The browsers read the user's key, so a
// user without administrator rights installs with it alone: the
// machine-wide key is then left as it is (ErrAccessDenied). When the user's
// key fails, the machine-wide key is not touched.
// Errors: "error opening current user key while installing manifest: %w",
// "error writing current user key while installing manifest: %w",
// "error opening local machine key while installing manifest: %w",
// "error writing local machine key while installing manifest: %w" (a
// failure other than ErrAccessDenied).
errors::Result<void> writeKey(KeyStore& store, std::string_view key_path, const std::string& manifest_path);

#ifdef _WIN32
// The Windows registry (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, KEY_WRITE,
// REG_SZ); texts cross as UTF-8.
std::unique_ptr<KeyStore> WindowsRegistry();
#endif

}  // namespace sorvane::manifest
