#include "db/turn.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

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

std::string_view labelOf(Activity activity) {
  return activity == Activity::kImport ? kImportLabel : std::string_view();
}

std::string seconds(std::chrono::milliseconds waited) {
  const auto tenths = waited.count() / 100;
  return tenths % 10 == 0 ? fmt::format("{} s", tenths / 10) : fmt::format("{}.{} s", tenths / 10, tenths % 10);
}

// The lock file, opened for the lock only: a user who may not write it (it
// was made by another user) can still lock it, since a lock needs no write
// access; where it can be neither opened nor made, a closed file.
sys::LockFile openLockFile(const std::string& database) {
  if (database == ":memory:") return {};
  return sys::LockFile::Open(LockFilePath(database));
}

// What the holder of the lock file announced. The file is anyone's who may
// write beside the database: a few bytes are read, and only a known label
// counts.
Activity holderOf(const sys::LockFile& file) { return ActivityOf(file.ReadStart(32)); }

// One wait for the lock, shared by the waiting thread and the helper that
// blocks in the kernel's queue. Whoever is last sees to the file: a helper
// that gets the lock after the waiter gave up releases it at once.
struct Wait {
  std::mutex mutex;
  std::condition_variable done_cv;
  sys::LockFile file;
  bool done = false;
  bool locked = false;
  bool abandoned = false;
};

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

errors::Result<WriteTurn> WriteTurn::TryTake(const std::string& database) {
  sys::LockFile file = openLockFile(database);
  if (!file.IsOpen()) return WriteTurn();
  switch (file.TryLock()) {
    case sys::LockFile::Try::kLocked:
      return WriteTurn(std::move(file));
    case sys::LockFile::Try::kHeld:
      return Fail(Error(ErrBusy, fmt::format("{}: another sorvane is writing to {}", ErrBusy.Message(), database)));
    case sys::LockFile::Try::kFailed:
      break;
  }
  return WriteTurn();
}

errors::Result<WriteTurn> WriteTurn::Take(const std::string& database, const WaitOptions& wait_options) {
  const auto start = std::chrono::steady_clock::now();
  sys::LockFile file = openLockFile(database);
  if (!file.IsOpen()) return WriteTurn();
  switch (file.TryLock()) {
    case sys::LockFile::Try::kLocked:
      return WriteTurn(std::move(file));
    case sys::LockFile::Try::kFailed:
      return WriteTurn();
    case sys::LockFile::Try::kHeld:
      break;
  }

  // A blocking lock joins the kernel's queue of waiters, but has no time
  // limit of its own; the helper thread blocks in it while this thread keeps
  // the clock. A signal to cut the wait short would reach the whole process.
  auto wait = std::make_shared<Wait>();
  wait->file = std::move(file);
  try {
    std::thread([wait] {
      const bool locked = wait->file.Lock();
      std::unique_lock<std::mutex> lock(wait->mutex);
      if (wait->abandoned) {
        wait->file.Close();
        return;
      }
      wait->done = true;
      wait->locked = locked;
      wait->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: SQLite's own busy wait takes over.
    wait->file.Close();
    return WriteTurn();
  }

  std::unique_lock<std::mutex> lock(wait->mutex);
  const auto finished = [&] { return wait->done; };
  if ((wait_options.Notice || wait_options.HolderNotice) && wait_options.NoticeAfter < wait_options.Limit &&
      !wait->done_cv.wait_until(lock, start + wait_options.NoticeAfter, finished)) {
    lock.unlock();
    // The file stays open while this thread waits: only an abandoned wait
    // lets the helper close it.
    if (wait_options.HolderNotice) {
      wait_options.HolderNotice(database, holderOf(wait->file));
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
    wait->file.Close();
    return WriteTurn();
  }
  return WriteTurn(std::move(wait->file));
}

WriteTurn::WriteTurn(sys::LockFile file) : file_(std::move(file)) {
  // A holder that was killed leaves what it announced behind; the next
  // holder clears it, or a waiter would be told of an import long gone.
  file_.Clear();
}

void WriteTurn::Announce(Activity activity) {
  const std::string_view label = labelOf(activity);
  if (!file_.IsOpen() || label.empty()) return;
  announced_ = file_.WriteStart(label);
}

void WriteTurn::Release() {
  if (!file_.IsOpen()) return;
  if (announced_) file_.Clear();
  announced_ = false;
  // Closing the file releases its lock.
  file_.Close();
}

WriteTurn::WriteTurn(WriteTurn&& other) noexcept
    : file_(std::move(other.file_)), announced_(std::exchange(other.announced_, false)) {}

WriteTurn& WriteTurn::operator=(WriteTurn&& other) noexcept {
  if (this != &other) {
    Release();
    file_ = std::move(other.file_);
    announced_ = std::exchange(other.announced_, false);
  }
  return *this;
}

WriteTurn::~WriteTurn() { Release(); }

}  // namespace sorvane::db
