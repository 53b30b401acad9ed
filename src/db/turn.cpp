#include "db/turn.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// What an import writes into the lock file while it holds the turn.
constexpr std::string_view kImportLabel = "import\n";

std::mutex& optionsMutex() {
  static std::mutex mutex;
  return mutex;
}

WaitOptions& current() {
  static WaitOptions options;
  return options;
}

#ifndef _WIN32

std::string_view labelOf(Activity activity) {
  return activity == Activity::kImport ? kImportLabel : std::string_view();
}

std::string seconds(std::chrono::milliseconds waited) {
  const auto tenths = waited.count() / 100;
  return tenths % 10 == 0 ? fmt::format("{} s", tenths / 10) : fmt::format("{}.{} s", tenths / 10, tenths % 10);
}

// The lock file, opened for the lock only: a user who may not write it (it
// was made by another user) can still lock it, since a lock needs no write
// access; where it can be neither opened nor made, -1.
int openLockFile(const std::string& database) {
  if (database == ":memory:") return -1;
  const std::string path = LockFilePath(database);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return fd;
}

// What the holder of the lock file `fd` announced. The file is anyone's who
// may write beside the database: a few bytes are read, and only a known
// label counts.
Activity holderOf(int fd) {
  char text[32];
  const ssize_t read = ::pread(fd, text, sizeof text, 0);
  if (read <= 0) return Activity::kWrite;
  return ActivityOf(std::string_view(text, static_cast<size_t>(read)));
}

int lockNow(int fd) {
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return rc == 0 ? 0 : errno;
}

// One wait for the lock, shared by the waiting thread and the helper that
// blocks in the kernel's queue. Whoever is last sees to the descriptor: a
// helper that gets the lock after the waiter gave up releases it at once.
struct Wait {
  std::mutex mutex;
  std::condition_variable done_cv;
  int fd = -1;
  bool done = false;
  bool locked = false;
  bool abandoned = false;
};

#endif

}  // namespace

void SetWaitOptions(WaitOptions options) {
  const std::lock_guard<std::mutex> guard(optionsMutex());
  current() = std::move(options);
}

WaitOptions CurrentWaitOptions() {
  const std::lock_guard<std::mutex> guard(optionsMutex());
  return current();
}

Activity ActivityOf(std::string_view text) { return text == kImportLabel ? Activity::kImport : Activity::kWrite; }

std::string LockFilePath(const std::string& database) {
#ifndef _WIN32
  // SQLite puts its own files beside the file a link points at; two
  // programs that reach the database through different links must meet at
  // one lock file too.
  if (char* real = ::realpath(database.c_str(), nullptr); real != nullptr) {
    std::string resolved(real);
    std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return resolved + "-lock";
  }
#endif
  return database + "-lock";
}

#ifdef _WIN32

// Windows: LockFileEx on the same file would be the turn; until then SQLite's
// own busy wait alone serves writers.
errors::Result<WriteTurn> WriteTurn::Take(const std::string&, const WaitOptions&) { return WriteTurn(); }
errors::Result<WriteTurn> WriteTurn::TryTake(const std::string&) { return WriteTurn(); }
void WriteTurn::Release() { fd_ = -1; }
void WriteTurn::Announce(Activity) {}

#else

errors::Result<WriteTurn> WriteTurn::TryTake(const std::string& database) {
  const int fd = openLockFile(database);
  if (fd < 0) return WriteTurn();
  const int err = lockNow(fd);
  if (err == 0) return WriteTurn(fd);
  ::close(fd);
  if (err == EWOULDBLOCK)
    return Fail(Error(ErrBusy, fmt::format("{}: another sorvane is writing to {}", ErrBusy.Message(), database)));
  return WriteTurn();
}

errors::Result<WriteTurn> WriteTurn::Take(const std::string& database, const WaitOptions& wait_options) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = openLockFile(database);
  if (fd < 0) return WriteTurn();
  const int err = lockNow(fd);
  if (err == 0) return WriteTurn(fd);
  if (err != EWOULDBLOCK) {
    ::close(fd);
    return WriteTurn();
  }

  // A blocking lock joins the kernel's queue of waiters, but has no time
  // limit of its own; the helper thread blocks in it while this thread keeps
  // the clock. A signal to cut the wait short would reach the whole process.
  auto wait = std::make_shared<Wait>();
  wait->fd = fd;
  try {
    std::thread([wait] {
      int rc;
      while ((rc = ::flock(wait->fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      std::unique_lock<std::mutex> lock(wait->mutex);
      if (wait->abandoned) {
        ::close(wait->fd);
        return;
      }
      wait->done = true;
      wait->locked = rc == 0;
      wait->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: SQLite's own busy wait takes over.
    ::close(fd);
    return WriteTurn();
  }

  std::unique_lock<std::mutex> lock(wait->mutex);
  const auto finished = [&] { return wait->done; };
  if ((wait_options.Notice || wait_options.HolderNotice) && wait_options.NoticeAfter < wait_options.Limit &&
      !wait->done_cv.wait_until(lock, start + wait_options.NoticeAfter, finished)) {
    lock.unlock();
    // The descriptor stays open while this thread waits: only an abandoned
    // wait lets the helper close it.
    if (wait_options.HolderNotice) {
      wait_options.HolderNotice(database, holderOf(fd));
    } else {
      wait_options.Notice(database);
    }
    lock.lock();
  }
  if (!wait->done_cv.wait_until(lock, start + wait_options.Limit, finished)) {
    wait->abandoned = true;
    return Fail(Error(ErrBusy, fmt::format("{}: another sorvane kept writing to {} for {}", ErrBusy.Message(), database,
                                           seconds(wait_options.Limit))));
  }
  if (!wait->locked) {
    ::close(fd);
    return WriteTurn();
  }
  return WriteTurn(fd);
}

WriteTurn::WriteTurn(int fd) : fd_(fd) {
  // A holder that was killed leaves what it announced behind; the next
  // holder clears it, or a waiter would be told of an import long gone.
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) (void)::ftruncate(fd_, 0);
}

void WriteTurn::Announce(Activity activity) {
  const std::string_view label = labelOf(activity);
  if (fd_ < 0 || label.empty()) return;
  announced_ = ::pwrite(fd_, label.data(), label.size(), 0) > 0;
}

void WriteTurn::Release() {
  if (fd_ < 0) return;
  if (announced_) (void)::ftruncate(fd_, 0);
  announced_ = false;
  // Closing the descriptor releases its lock.
  ::close(fd_);
  fd_ = -1;
}

#endif

WriteTurn::WriteTurn(WriteTurn&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), announced_(std::exchange(other.announced_, false)) {}

WriteTurn& WriteTurn::operator=(WriteTurn&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    announced_ = std::exchange(other.announced_, false);
  }
  return *this;
}

WriteTurn::~WriteTurn() { Release(); }

}  // namespace sorvane::db
