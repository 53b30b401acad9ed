/*
 * Works out where the program's files live on each of linux, windows and darwin, using only the
 * given sys::System, so tests can supply their own while the public functions at the end pass
 * System::Real(). The data folder comes from snapOrHome, while browser manifests use realHome, so
 * inside a snap the two sit under different homes. Database and config create the data folder
 * before returning a path inside it, each manifest function creates its browser's folder, and
 * Folder and Host create nothing. Failures are wrapped with the name of the step that failed.
 */
#include "paths/paths.hpp"

#include <array>
#include <initializer_list>
#include <string_view>

namespace sorvane::paths {

namespace {

using errors::Error;
using errors::Fail;
using errors::Result;

// Inside a snap the data stays in the snap's per-user area.
Result<std::string> snapOrHome(const sys::System& sys) {
  // An empty variable counts as unset. A home_dir failure is passed up unwrapped, so the callers
  // add the context.
  std::string common = sys.getenv("SNAP_USER_COMMON");
  if (!common.empty()) return common;
  return sys.home_dir();
}

// Manifests go where the browsers look: the user's real home, also in a snap.
Result<std::string> realHome(const sys::System& sys) {
  // Unlike snapOrHome, this adds its own wrap, so a failure reads "error getting real home dir
  // while getting … manifest path: error getting home dir: …".
  std::string real = sys.getenv("SNAP_REAL_HOME");
  if (!real.empty()) return real;
  auto home = sys.home_dir();
  if (!home) return Fail("error getting home dir: %w", home.error());
  return home;
}

// The enumerator values index kHomeErrors and kFolderErrors, so a new browser needs a message in
// both arrays, at the same position.
enum class Browser { kFirefox, kChrome, kChromium };

Result<std::string> manifestInternal(const sys::System& sys, Browser browser) {
  static constexpr std::array<errors::WrapFormat<0>, 3> kHomeErrors = {
      "error getting real home dir while getting firefox manifest path: %w",
      "error getting real home dir while getting chrome manifest path: %w",
      "error getting real home dir while getting chromium manifest path: %w",
  };
  static constexpr std::array<errors::WrapFormat<0>, 3> kFolderErrors = {
      "error creating folder while getting firefox manifest path: %w",
      "error creating folder while getting chrome manifest path: %w",
      "error creating folder while getting chromium manifest path: %w",
  };
  const auto index = static_cast<size_t>(browser);
  auto home = realHome(sys);
  // Home is looked up before the operating system is checked, so on an unsupported system a home
  // failure is reported instead of UnsupportedOS.
  if (!home) return Fail(kHomeErrors[index], home.error());

  std::string folder;
  if (sys.os == "linux") {
    switch (browser) {
      case Browser::kFirefox:
        folder = sys::JoinPath(sys.os, {*home, ".mozilla", "native-messaging-hosts"});
        break;
      case Browser::kChrome:
        folder = sys::JoinPath(sys.os, {*home, ".config", "google-chrome", "NativeMessagingHosts"});
        break;
      case Browser::kChromium:
        folder = sys::JoinPath(sys.os, {*home, ".config", "chromium", "NativeMessagingHosts"});
        break;
    }
  } else if (sys.os == "windows") {
    // Chromium reads Chrome's registry key on windows, so both share a folder.
    const std::string_view leaf = browser == Browser::kFirefox ? "Firefox" : "Chrome";
    folder = sys::JoinPath(sys.os, {*home, "AppData", "Local", "Sorvane", leaf});
  } else if (sys.os == "darwin") {
    switch (browser) {
      case Browser::kFirefox:
        folder = sys::JoinPath(sys.os, {*home, "Library", "Application Support", "Mozilla", "NativeMessagingHosts"});
        break;
      case Browser::kChrome:
        folder = sys::JoinPath(sys.os,
                               {*home, "Library", "Application Support", "Google", "Chrome", "NativeMessagingHosts"});
        break;
      case Browser::kChromium:
        folder = sys::JoinPath(sys.os, {*home, "Library", "Application Support", "Chromium", "NativeMessagingHosts"});
        break;
    }
  } else {
    return Fail(UnsupportedOS());
  }

  // Only the folder is made; the manifest file itself is left for the caller to write at the
  // returned path.
  if (auto made = sys.make_dirs(folder); !made) return Fail(kFolderErrors[index], made.error());
  return sys::JoinPath(sys.os, {folder, "sorvane.json"});
}

}  // namespace

Error UnsupportedOS() { return Error::New("Unsupported operating system"); }

Result<std::string> folderInternal(const sys::System& sys) {
  auto home = snapOrHome(sys);
  if (!home) return Fail("error getting home path while getting folder path: %w", home.error());
  // The folder is not created here; databaseInternal and configInternal call make_dirs on it
  // themselves.
  if (sys.os == "linux") return sys::JoinPath(sys.os, {*home, ".sorvane"});
  if (sys.os == "windows") return sys::JoinPath(sys.os, {*home, "AppData", "Local", "Sorvane"});
  if (sys.os == "darwin") return sys::JoinPath(sys.os, {*home, "Library", "Application Support", "Sorvane"});
  return Fail(UnsupportedOS());
}

Result<std::string> databaseInternal(const sys::System& sys, const null::NullString& explicit_db,
                                     const std::string& configured) {
  // The operating system reads a path up to its first NUL: "/tmp/a\0b.db"
  // would quietly open /tmp/a.
  const auto given = [](const std::string& path) -> Result<std::string> {
    if (path.find('\0') != std::string::npos) return Fail(Error::New("database path holds a NUL character"));
    return path;
  };
  // Both flags are needed: a Valid but not Dirty explicit path falls through to `configured`.
  if (explicit_db.Valid && explicit_db.Dirty) return given(explicit_db.String);
  // Paths given by the caller or the configuration are returned as they are, with no folder
  // created for them.
  if (!configured.empty()) return given(configured);
  auto folder = folderInternal(sys);
  if (!folder) return Fail("error getting folder path while getting database path: %w", folder.error());
  // make_dirs runs on every call, so the folder is remade if it has been removed since the last
  // call.
  if (auto made = sys.make_dirs(*folder); !made) {
    return Fail("error creating folder while getting database path: %w", made.error());
  }
  return sys::JoinPath(sys.os, {*folder, "bookmarks.db"});
}

Result<std::string> configInternal(const sys::System& sys) {
  auto folder = folderInternal(sys);
  if (!folder) return Fail("error getting folder path while getting config path: %w", folder.error());
  if (auto made = sys.make_dirs(*folder); !made) {
    return Fail("error creating folder while getting config path: %w", made.error());
  }
  return sys::JoinPath(sys.os, {*folder, "sorvane.toml"});
}

Result<std::string> hostInternal(const sys::System& sys) {
  // Inside a snap the answer is this fixed path whatever the operating system, and the executable
  // is not looked up.
  if (!sys.getenv("SNAP_REAL_HOME").empty()) return std::string("/snap/bin/sorvane");
  auto executable = sys.executable();
  if (!executable) return Fail("error getting current executable while getting host path: %w", executable.error());
  // The file name depends only on the operating system, not on the running file's own name: an
  // executable at /opt/x/sorvane-dev on linux gives /opt/x/sorvane.
  const std::string_view name = sys.os == "windows" ? "sorvane.exe" : "sorvane";
  return sys::JoinPath(sys.os, {sys::ParentDir(sys.os, *executable), name});
}

Result<std::string> firefoxManifestInternal(const sys::System& sys) { return manifestInternal(sys, Browser::kFirefox); }
Result<std::string> chromeManifestInternal(const sys::System& sys) { return manifestInternal(sys, Browser::kChrome); }
Result<std::string> chromiumManifestInternal(const sys::System& sys) {
  return manifestInternal(sys, Browser::kChromium);
}

Result<std::string> Database(const null::NullString& explicit_db, const std::string& configured) {
  return databaseInternal(sys::System::Real(), explicit_db, configured);
}
Result<std::string> Config() { return configInternal(sys::System::Real()); }
Result<std::string> Folder() { return folderInternal(sys::System::Real()); }
Result<std::string> Host() { return hostInternal(sys::System::Real()); }
Result<std::string> FirefoxManifest() { return firefoxManifestInternal(sys::System::Real()); }
Result<std::string> ChromeManifest() { return chromeManifestInternal(sys::System::Real()); }
Result<std::string> ChromiumManifest() { return chromiumManifestInternal(sys::System::Real()); }

}  // namespace sorvane::paths
