/*
 * Supplies the real answers behind the System seam: on Windows from the functions in sys::windows,
 * elsewhere from POSIX calls and the environment. Real() builds one static System from them on its
 * first call and hands out that same instance afterwards. CleanPath, JoinPath and ParentDir are
 * plain string functions that take the operating-system name as an argument, so the same code can
 * apply Windows or POSIX separator rules whatever the build.
 */
#include "sys/system.hpp"

#ifdef _WIN32
#include "sys/windows.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace sorvane::sys {

namespace {

#ifdef _WIN32
const auto& getenvReal = windows::Getenv;
const auto& homeDirReal = windows::HomeDir;
const auto& executableReal = windows::Executable;
const auto& makeDirsReal = windows::MakeDirs;
const auto& lookUpReal = windows::LookUp;
const auto& readFileReal = windows::ReadFile;
#else
// std::getenv gives null for an unset variable, which becomes the empty string here.
std::string getenvReal(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

errors::Result<std::string> homeDirReal() {
  std::string home = getenvReal("HOME");
  if (home.empty()) return errors::Fail(errors::Error::New("$HOME is not defined"));
  return home;
}

errors::Result<std::string> executableReal() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) {
    return errors::Fail(errors::Error::New(fmt::format("readlink /proc/self/exe: {}", std::strerror(errno))));
  }
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// mkdir -p: walks the path from the root, creating what is missing.
errors::Result<void> makeDirsReal(const std::string& path) {
  struct stat st{};
  // An existing directory succeeds without a single mkdir call; an existing non-directory fails at
  // once.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return errors::Fail(errors::Error::New(fmt::format("mkdir {}: not a directory", path)));
  }
  // Each separator ends a prefix to create, and so does the end: "/a/b" tries "/a" then "/a/b",
  // and "a/b" tries "a" then "a/b". Starting at 1 keeps the root of an absolute path from being
  // tried as an empty prefix. EEXIST is accepted for prefixes that are already there.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      return errors::Fail(errors::Error::New(fmt::format("mkdir {}: {}", prefix, std::strerror(errno))));
    }
  }
  // EEXIST alone does not prove a directory, so the result is checked again.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return errors::Fail(errors::Error::New(fmt::format("mkdir {}: not a directory", path)));
  }
  return {};
}

// The error of a failed file operation; "nothing has that name" is the
// ErrNotExist sentinel, so callers never need to read the text.
errors::Error fileError(std::string_view op, const std::string& path, int err) {
  if (err == ENOENT) return errors::Error(ErrNotExist, fmt::format("{} {}: {}", op, path, ErrNotExist.Message()));
  return errors::Error::New(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

errors::Result<void> lookUpReal(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errors::Fail(fileError("stat", path, errno));
  return {};
}

errors::Result<std::string> readFileReal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Fail(fileError("open", path, errno));
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first, because close may change it.
      const int err = errno;
      ::close(fd);
      return errors::Fail(fileError("read", path, err));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}
#endif

std::chrono::nanoseconds nowReal() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

bool isSeparator(std::string_view os, char c) { return c == '/' || (os == "windows" && c == '\\'); }

}  // namespace

std::string_view BuildOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

const System& System::Real() {
  // A function-local static: it is built once, on the first call, even when several threads call
  // at once.
  static const System real{
      .os = std::string(BuildOS()),
      .getenv = getenvReal,
      .home_dir = homeDirReal,
      .executable = executableReal,
      .make_dirs = makeDirsReal,
      .look_up = lookUpReal,
      .read_file = readFileReal,
      .now = nowReal,
  };
  return real;
}

std::string CleanPath(std::string_view os, std::string_view path) {
  const char sep = os == "windows" ? '\\' : '/';
  std::string volume;
  if (os == "windows" && path.size() >= 2 && path[1] == ':') {
    volume = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  const bool rooted = !path.empty() && isSeparator(os, path[0]);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The condition is <= so the text after the last separator is a part too; an empty path yields
  // one empty part. Example: "a//b/./../c" gives a, b, then ".." drops b, then c, so "a/c".
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(os, path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = volume;
  if (rooted) out += sep;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  // Nothing left becomes "."; a volume alone becomes, for example, "C:.".
  if (out.empty() || out == volume) out += '.';
  return out;
}

std::string JoinPath(std::string_view os, std::initializer_list<std::string_view> elements) {
  const char sep = os == "windows" ? '\\' : '/';
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += sep;
    joined += element;
  }
  // Unlike CleanPath, elements that are all empty give "" rather than ".".
  if (joined.empty()) return joined;
  return CleanPath(os, joined);
}

std::string ParentDir(std::string_view os, std::string_view path) {
  // Cuts back to just after the last separator: "/a/b" leaves "/a/", cleaned to "/a"; "b" leaves
  // "", cleaned to ".".
  size_t end = path.size();
  while (end > 0 && !isSeparator(os, path[end - 1])) --end;
  std::string_view dir = path.substr(0, end);
  if (os == "windows" && dir.empty() && path.size() >= 2 && path[1] == ':') dir = path.substr(0, 2);
  return CleanPath(os, dir);
}

}  // namespace sorvane::sys
