#include "sys/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sorvane::sys {

namespace {

std::unexpected<ReplaceFailure> failure(ReplaceStage stage, std::string_view op, const std::string& path, int err) {
  return std::unexpected(ReplaceFailure{stage, errors::Error::New(fmt::format("{} {}: {}", op, path, std::strerror(err)))});
}

}  // namespace

std::expected<void, ReplaceFailure> ReplaceFile(const std::string& path, std::string_view content) {
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;

  static std::atomic<unsigned> counter{0};
  const std::string temp = fmt::format("{}.tmp-{}-{}", path, ::getpid(), counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  if (::close(fd) != 0 && result) result = failure(ReplaceStage::kWrite, "close", temp, errno);
  if (result && ::rename(temp.c_str(), path.c_str()) != 0) result = failure(ReplaceStage::kCreate, "rename", temp, errno);
  if (!result) ::unlink(temp.c_str());
  return result;
}

}  // namespace sorvane::sys
