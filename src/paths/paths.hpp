#pragma once

#include <string>

#include "errors/error.hpp"
#include "null/null.hpp"
#include "sys/system.hpp"

// Where the system keeps its files, per operating system. Each public
// operation runs its internal form with the real machine; the internal forms
// use nothing but the System they are given.
namespace sorvane::paths {

// The database file: `explicit_db` when Valid and Dirty, else `configured`
// when not empty (both returned unchanged, nothing created), else
// bookmarks.db in the data folder, which is created first. A given path
// that holds a NUL character is refused: "database path holds a NUL character".
errors::Result<std::string> Database(const null::NullString& explicit_db, const std::string& configured);
// sorvane.toml in the data folder; creates the data folder.
errors::Result<std::string> Config();
// The data folder (not created).
errors::Result<std::string> Folder();
// The executable browsers are to start: /snap/bin/sorvane inside a snap, else
// "sorvane" (or "sorvane.exe") beside the running executable.
errors::Result<std::string> Host();
// The browsers' native-messaging manifest files; each creates its folder.
errors::Result<std::string> FirefoxManifest();
errors::Result<std::string> ChromeManifest();
errors::Result<std::string> ChromiumManifest();

errors::Result<std::string> databaseInternal(const sys::System& sys, const null::NullString& explicit_db,
                                             const std::string& configured);
errors::Result<std::string> configInternal(const sys::System& sys);
errors::Result<std::string> folderInternal(const sys::System& sys);
errors::Result<std::string> hostInternal(const sys::System& sys);
errors::Result<std::string> firefoxManifestInternal(const sys::System& sys);
errors::Result<std::string> chromeManifestInternal(const sys::System& sys);
errors::Result<std::string> chromiumManifestInternal(const sys::System& sys);

// The error of a build for an operating system other than the three supported.
errors::Error UnsupportedOS();

}  // namespace sorvane::paths
