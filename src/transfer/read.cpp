#include "transfer/read.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "paths/paths.hpp"
#include "sys/windows.hpp"
#include "transfer/formats.hpp"

namespace sorvane::transfer {

namespace {

using errors::Error;
using errors::Fail;

constexpr std::string_view kSQLiteMagic{"SQLite format 3\0", 16};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Error tooLarge() {
  return Error::New(fmt::format("it is larger than {} MiB, more than any bookmark file", kMaxFileBytes >> 20));
}

// An open file, closed when it goes away.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string_view whatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "a socket";
#endif
  return "not a regular file";
}

// Opens `path` for reading when it is a regular file. A pipe is opened
// without waiting for a writer, and then refused like any other non-file: a
// device or a pipe has no end a reader could count on.
Result<std::unique_ptr<File>> openRegular(const std::string& path, struct stat& st) {
#ifdef _WIN32
  auto file = std::make_unique<File>(sys::windows::OpenForReading(path));
  // Windows refuses to open a folder at all, as if access were denied.
  std::error_code ec;
  if (file->fd() < 0 && errno == EACCES && std::filesystem::is_directory(path, ec)) {
    return Fail(Error::New(fmt::format("it is {}, not a file", "a folder")));
  }
#else
  auto file = std::make_unique<File>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
#endif
  if (file->fd() < 0) return Fail(Error::New(std::strerror(errno)));
  if (::fstat(file->fd(), &st) != 0) return Fail(Error::New(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return Fail(Error::New(fmt::format("it is {}, not a file", whatItIs(st.st_mode))));
  return file;
}

// Appends the file's bytes to `bytes` until its end or until `bytes` holds
// `stop_at` bytes.
Result<void> readUntil(const File& file, std::string& bytes, size_t stop_at) {
  char buffer[1 << 16];
  while (bytes.size() < stop_at) {
    // At most the buffer's size, which fits the unsigned count of Windows's read.
    const auto want = static_cast<unsigned>(std::min(sizeof buffer, stop_at - bytes.size()));
    const auto got = ::read(file.fd(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(Error::New(std::strerror(errno)));
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return {};
}

// The rest of the file after `bytes`, refused past kMaxFileBytes, also when
// it grew after it was measured.
Result<std::string> readRest(const File& file, const struct stat& st, std::string bytes) {
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return Fail(tooLarge());
  if (auto ok = readUntil(file, bytes, kMaxFileBytes + 1); !ok) return Fail(ok.error());
  if (bytes.size() > kMaxFileBytes) return Fail(tooLarge());
  return bytes;
}

Result<std::string> readAll(const std::string& path) {
  struct stat st{};
  auto file = openRegular(path, st);
  if (!file) return Fail(file.error());
  return readRest(**file, st, {});
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string_view browserName(Browser browser) {
  switch (browser) {
    case Browser::kChromium:
      return "Chromium";
    case Browser::kChrome:
      return "Chrome";
    case Browser::kFirefox:
      return "Firefox";
  }
  return "";
}

std::string_view fileName(Browser browser) { return browser == Browser::kFirefox ? "places.sqlite" : "Bookmarks"; }

// The file in a profile folder, or the profile path when it names a file.
Result<std::string> inProfile(const sys::System& sys, Browser browser, const std::string& profile) {
  if (!exists(profile)) return Fail(Error::New(fmt::format("no {} profile at {}", browserName(browser), profile)));
  if (!isFolder(profile)) return profile;
  std::string file = sys::JoinPath(sys.os, {profile, fileName(browser)});
  if (!exists(file)) return Fail(Error::New(fmt::format("no {} in {}", fileName(browser), profile)));
  return file;
}

// The value of `key` in `line` ("key=value"), or nullopt.
std::optional<std::string_view> iniValue(std::string_view line, std::string_view key) {
  line = Trim(line);
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') return std::nullopt;
  return Trim(line.substr(key.size() + 1));
}

// The default profile of profiles.ini in `folder`: the one an installation
// names as its default, else the one marked Default=1, else the first.
Result<std::string> firefoxDefault(const sys::System& sys, const std::string& folder) {
  const std::string ini = sys::JoinPath(sys.os, {folder, "profiles.ini"});
  auto text = readAll(ini);
  if (!text) return Fail(Error::New(fmt::format("no default profile in {}", folder)));
  // installs.ini names each installation's default profile, in sections
  // named by the installation alone; they count as profiles.ini's own
  // [Install...] sections.
  if (auto installs = readAll(sys::JoinPath(sys.os, {folder, "installs.ini"}))) {
    std::string renamed;
    std::string_view lines = *installs;
    while (!lines.empty()) {
      const size_t end = lines.find('\n');
      const std::string_view line = Trim(lines.substr(0, end));
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
      renamed += line.starts_with('[') ? "[Install" + std::string(line.substr(1)) : std::string(line);
      renamed += '\n';
    }
    *text = renamed + *text;
  }
  struct Section {
    std::string name, path;
    bool relative = true, marked = false, install_default = false;
  };
  std::vector<Section> sections;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with('[')) {
      sections.push_back({std::string(line), {}, true, false, false});
      continue;
    }
    if (sections.empty()) continue;
    Section& section = sections.back();
    const bool install = section.name.starts_with("[Install");
    if (auto value = iniValue(line, "Path"); value && !install) section.path = *value;
    if (auto value = iniValue(line, "Default"); value) {
      if (install) {
        section.path = *value;
        section.install_default = true;
      } else {
        section.marked = *value == "1";
      }
    }
    if (auto value = iniValue(line, "IsRelative"); value) section.relative = *value != "0";
  }
  const Section* chosen = nullptr;
  for (const auto& wanted : {&Section::install_default, &Section::marked}) {
    for (const auto& section : sections) {
      if (chosen == nullptr && section.*wanted && !section.path.empty()) chosen = &section;
    }
  }
  for (const auto& section : sections) {
    if (chosen == nullptr && section.name.starts_with("[Profile") && !section.path.empty()) chosen = &section;
  }
  if (chosen == nullptr) return Fail(Error::New(fmt::format("no default profile in {}", folder)));
  // Installations always name a path relative to the folder.
  if (chosen->relative || chosen->install_default) return sys::JoinPath(sys.os, {folder, chosen->path});
  return chosen->path;
}

// The folders where the browser keeps its profiles, most specific first.
std::vector<std::string> profileFolders(const sys::System& sys, Browser browser, const std::string& home) {
  const auto join = [&](std::initializer_list<std::string_view> parts) { return sys::JoinPath(sys.os, parts); };
  if (sys.os == "linux") {
    std::string config = sys.getenv("XDG_CONFIG_HOME");
    if (config.empty()) config = join({home, ".config"});
    switch (browser) {
      case Browser::kChromium:
        return {join({home, "snap", "chromium", "common", "chromium"}), join({config, "chromium"})};
      case Browser::kChrome:
        return {join({config, "google-chrome"})};
      case Browser::kFirefox:
        // Firefox keeps using ~/.mozilla where it exists, and otherwise
        // the configuration folder.
        return {join({home, "snap", "firefox", "common", ".mozilla", "firefox"}), join({home, ".mozilla", "firefox"}),
                join({config, "mozilla", "firefox"})};
    }
  } else if (sys.os == "darwin") {
    const std::string support = join({home, "Library", "Application Support"});
    switch (browser) {
      case Browser::kChromium:
        return {join({support, "Chromium"})};
      case Browser::kChrome:
        return {join({support, "Google", "Chrome"})};
      case Browser::kFirefox:
        return {join({support, "Firefox"})};
    }
  } else if (sys.os == "windows") {
    std::string local = sys.getenv("LOCALAPPDATA");
    if (local.empty()) local = join({home, "AppData", "Local"});
    std::string roaming = sys.getenv("APPDATA");
    if (roaming.empty()) roaming = join({home, "AppData", "Roaming"});
    switch (browser) {
      case Browser::kChromium:
        return {join({local, "Chromium", "User Data"})};
      case Browser::kChrome:
        return {join({local, "Google", "Chrome", "User Data"})};
      case Browser::kFirefox:
        return {join({roaming, "Mozilla", "Firefox"})};
    }
  }
  return {};
}

}  // namespace

Result<Document> ParseBytes(std::string_view bytes) {
  if (bytes.starts_with(kMozLz4Magic)) {
    auto json = DecodeMozLz4(bytes);
    if (!json) return Fail(json.error());
    return ParseJSON(*json);
  }
  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  text = Trim(text);
  if (text.empty()) return Fail(Error::New("the file is empty"));
  if (text.front() == '{' || text.front() == '[') return ParseJSON(text);
  return ParseHTML(text);
}

Result<Document> ReadFile(const std::string& path) {
  struct stat st{};
  auto file = openRegular(path, st);
  if (!file) return Fail("error reading file: %w", file.error());
  std::string bytes;
  if (auto ok = readUntil(**file, bytes, kSQLiteMagic.size()); !ok) return Fail("error reading file: %w", ok.error());
  // A places database keeps the browsing history too and may be far larger
  // than any bookmark file; it is never read into memory whole.
  if (bytes == kSQLiteMagic) return ReadPlaces(path);
  auto all = readRest(**file, st, std::move(bytes));
  if (!all) return Fail("error reading file: %w", all.error());
  return ParseBytes(*all);
}

Result<std::string> browserFileInternal(const sys::System& sys, Browser browser,
                                        const std::optional<std::string>& profile) {
  if (profile) return inProfile(sys, browser, *profile);
  // Browsers run with the user's real home, also when we run in a snap.
  std::string home = sys.getenv("SNAP_REAL_HOME");
  if (home.empty()) {
    auto real = sys.home_dir();
    if (!real) return Fail("error getting home dir: %w", real.error());
    home = *real;
  }
  const auto folders = profileFolders(sys, browser, home);
  if (folders.empty()) return Fail(paths::UnsupportedOS());
  for (const auto& folder : folders) {
    if (!isFolder(folder)) continue;
    if (browser != Browser::kFirefox) return inProfile(sys, browser, sys::JoinPath(sys.os, {folder, "Default"}));
    auto chosen = firefoxDefault(sys, folder);
    if (!chosen) return Fail(chosen.error());
    return inProfile(sys, browser, *chosen);
  }
  return Fail(Error::New(fmt::format("no {} profile at {}", browserName(browser), folders.back())));
}

Result<std::string> BrowserFile(Browser browser, const std::optional<std::string>& profile) {
  return browserFileInternal(sys::System::Real(), browser, profile);
}

}  // namespace sorvane::transfer
