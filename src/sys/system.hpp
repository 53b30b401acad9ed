#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace sorvane::sys {

// Nothing has the name that was looked up or opened. Recognised with Is,
// never by its text: the message of each occurrence also holds the path,
// and a path may hold any text.
inline const errors::Sentinel ErrNotExist{"no such file or directory"};

// The seam between the system and the operating system for everything tests
// substitute: what the system asks here, tests can answer with any operating
// system's rules and fixed values. (The terminal is asked through term, and
// files are opened by the layer that owns them.) To inject one failure, copy
// Real() and replace one member.
struct System {
  // "linux", "windows" or "darwin" for the supported systems; anything else
  // is unsupported.
  std::string os;
  // The variable's value; empty when unset (callers treat set-but-empty as unset).
  std::function<std::string(std::string_view name)> getenv;
  // The user's home folder.
  std::function<errors::Result<std::string>()> home_dir;
  // Absolute path of the running executable.
  std::function<errors::Result<std::string>()> executable;
  // Creates the folder and missing parents (bits 0777 less the umask);
  // succeeds when it already exists.
  std::function<errors::Result<void>(const std::string& path)> make_dirs;
  // Looks `path` up without opening it. Fails with ErrNotExist when nothing
  // has that name (a link that leads nowhere included), otherwise with
  // "stat <path>: <reason>" (no permission, a loop of links).
  std::function<errors::Result<void>(const std::string& path)> look_up;
  // The whole content of the file at `path`. Fails with ErrNotExist when
  // nothing has that name, otherwise with "open <path>: <reason>" or
  // "read <path>: <reason>" (a folder, no permission, a loop of links).
  std::function<errors::Result<std::string>(const std::string& path)> read_file;
  // A monotonic clock, for elapsed times.
  std::function<std::chrono::nanoseconds()> now;

  // The machine this process runs on.
  static const System& Real();
};

// The operating-system name this program was built for.
std::string_view BuildOS();

// Joins path elements with the separator of `os` ("\" on windows, "/"
// elsewhere), skipping empty elements, and cleans the result: repeated
// separators, "." elements and resolvable ".." elements are removed.
std::string JoinPath(std::string_view os, std::initializer_list<std::string_view> elements);

// Cleans a path by the rules of JoinPath.
std::string CleanPath(std::string_view os, std::string_view path);

// The folder that contains `path` (cleaned), "." when there is none.
std::string ParentDir(std::string_view os, std::string_view path);

}  // namespace sorvane::sys
