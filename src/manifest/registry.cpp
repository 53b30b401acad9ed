/*
 * Points a manifest key at a file: writeKey sets the key path's default value to the manifest
 * path, first below the current user and then below the local machine, and opens each path through
 * openKey. openKey walks the path one component at a time on the KeyStore, so the same logic runs
 * on any store.
 */
#include "manifest/registry.hpp"

namespace sorvane::manifest {

using errors::Fail;
using errors::Result;

Result<Key> openKey(KeyStore& store, Key root, std::string_view key_path) {
  Key current = root;
  for (;;) {
    // This is npos on the last component, where substr takes the rest: A\B gives "A", then "B". An
    // empty path or a trailing backslash sends an empty component to CreateKey.
    const size_t end = key_path.find('\\');
    const std::string component(key_path.substr(0, end));
    auto next = store.CreateKey(current, component);
    // The key before this one is no longer needed, whether or not this step
    // succeeded; the root belongs to the store.
    if (current != root) store.Close(current);
    if (!next) return Fail(next.error());
    current = *next;
    if (end == std::string_view::npos) return current;
    key_path.remove_prefix(end + 1);
  }
}

Result<void> writeKey(KeyStore& store, std::string_view key_path, const std::string& manifest_path) {
  auto user = openKey(store, store.RootKey(Root::kCurrentUser), key_path);
  if (!user) return Fail("error opening current user key while installing manifest: %w", user.error());
  auto user_set = store.SetDefaultString(*user, manifest_path);
  store.Close(*user);
  if (!user_set) return Fail("error writing current user key while installing manifest: %w", user_set.error());

  auto machine = openKey(store, store.RootKey(Root::kLocalMachine), key_path);
  if (!machine) {
    // The user's key is already written, so a denied machine-wide key still counts as installed.
    if (machine.error().Is(ErrAccessDenied)) return {};
    return Fail("error opening local machine key while installing manifest: %w", machine.error());
  }
  auto machine_set = store.SetDefaultString(*machine, manifest_path);
  store.Close(*machine);
  if (!machine_set && !machine_set.error().Is(ErrAccessDenied)) {
    return Fail("error writing local machine key while installing manifest: %w", machine_set.error());
  }
  return {};
}

}  // namespace sorvane::manifest
