#include "sys/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace sorvane::sys {

namespace {

std::unexpected<ReplaceFailure> failure(ReplaceStage stage, std::string_view op, const std::string& path, int err) {
  return std::unexpected(
      ReplaceFailure{stage, errors::Error::New(fmt::format("{} {}: {}", op, path, std::strerror(err)))});
}

std::string folderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Removes the temporary files ("<path>.tmp-<pid>-<n>") left by processes of ours that no
// longer run (killed between naming the file and renaming it). A file whose
// process still runs may be another write under way and stays.
void clearStaleTemporaries(const std::string& path) {
  const std::string prefix = std::filesystem::path(path).filename().string() + ".tmp-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folderOf(path), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-') continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(entry.path().c_str());
  }
}

}  // namespace

std::expected<void, ReplaceFailure> ReplaceFile(const std::string& path, std::string_view content) {
  clearStaleTemporaries(path);
  struct stat old{};
  const bool replacing = ::stat(path.c_str(), &old) == 0;

  static std::atomic<unsigned> counter{0};
  const std::string temp = fmt::format("{}.tmp-{}-{}", path, ::getpid(), counter++);
  // A file without a name vanishes with the process, however it ends; it
  // gets the temporary name only once its bytes are on the disk, just
  // before the rename. Where the file system has no unnamed files, the
  // named one is created at once, and a killed process's is cleared by the
  // next write.
  int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failure(ReplaceStage::kCreate, "open", temp, errno);
  if (replacing) (void)::fchmod(fd, old.st_mode & 07777);

  std::expected<void, ReplaceFailure> result;
  while (result && !content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno != EINTR) result = failure(ReplaceStage::kWrite, "write", temp, errno);
      continue;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (result && ::fsync(fd) != 0) result = failure(ReplaceStage::kWrite, "sync", temp, errno);
  if (result && unnamed) {
    const std::string self = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      result = failure(ReplaceStage::kCreate, "link", temp, errno);
    }
  }
  if (::close(fd) != 0 && result) result = failure(ReplaceStage::kWrite, "close", temp, errno);
  if (result && ::rename(temp.c_str(), path.c_str()) != 0)
    result = failure(ReplaceStage::kCreate, "rename", temp, errno);
  if (!result) ::unlink(temp.c_str());
  return result;
}

}  // namespace sorvane::sys
