// The lock file on POSIX systems: flock, which the kernel holds per open
// file (so two opens in one process exclude each other, as two processes
// do) and releases when the last descriptor of that open file closes.

#include "sys/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvane::sys {

namespace {

int lockWith(int fd, int operation) {
  int rc;
  while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return rc == 0 ? 0 : errno;
}

}  // namespace

LockFile LockFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LockFile();
  return LockFile(fd, path);
}

LockFile::Try LockFile::TryLock() {
  const int err = lockWith(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
  if (err == 0) {
    locked_ = true;
    return Try::kLocked;
  }
  return err == EWOULDBLOCK ? Try::kHeld : Try::kFailed;
}

bool LockFile::Lock() {
  locked_ = lockWith(static_cast<int>(handle_), LOCK_EX) == 0;
  return locked_;
}

std::string LockFile::ReadStart(std::size_t size) const {
  std::string text(size, '\0');
  const ssize_t read = ::pread(static_cast<int>(handle_), text.data(), size, 0);
  text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return text;
}

// WriteStart and Clear change the file and none of the object's members;
// they are not const for that.
bool LockFile::WriteStart(std::string_view bytes) {  // NOLINT(readability-make-member-function-const)
  return ::pwrite(static_cast<int>(handle_), bytes.data(), bytes.size(), 0) > 0;
}

void LockFile::Clear() {  // NOLINT(readability-make-member-function-const)
  struct stat st{};
  if (::fstat(static_cast<int>(handle_), &st) == 0 && st.st_size > 0) (void)::ftruncate(static_cast<int>(handle_), 0);
}

void LockFile::Close() {
  if (handle_ == kClosed) return;
  // Closing the descriptor releases its lock.
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  locked_ = false;
}

}  // namespace sorvane::sys
