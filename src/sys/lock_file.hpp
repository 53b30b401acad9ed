#pragma once

// A file that serves for its lock: one exclusive lock, held by one open file
// at a time, whoever opened the file (this process or another). It is given
// back when the file is closed, also by a process that ends; a few bytes at
// the start of the file can tell the others what the holder does. Threads
// that open the file each for themselves take turns too; one LockFile shared
// between threads is no lock between them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace sorvane::sys {

class LockFile {
 public:
  // What a try to take the lock found.
  enum class Try {
    kLocked,  // the lock is this file's now
    kHeld,    // another open file holds it
    kFailed,  // the file cannot be locked at all (a file system without locks)
  };

  // Opens the file at `path` (UTF-8), made when missing, for reading and
  // writing; for reading alone where it may not be written (another user
  // made it: a lock needs no write access). Closed where it can be neither
  // opened nor made. Child processes do not inherit it.
  static LockFile Open(const std::string& path);

  LockFile() = default;
  LockFile(LockFile&& other) noexcept
      : handle_(std::exchange(other.handle_, kClosed)),
        locked_(std::exchange(other.locked_, false)),
        path_(std::move(other.path_)) {}
  LockFile& operator=(LockFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kClosed);
      locked_ = std::exchange(other.locked_, false);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { Close(); }

  bool IsOpen() const { return handle_ != kClosed; }

  // Takes the lock when no other open file holds it; never waits.
  Try TryLock();
  // Waits until the lock is this file's, with no limit of its own: a caller
  // that keeps a clock waits in it on another thread. False when the lock
  // cannot be had at all.
  bool Lock();

  // Up to `size` bytes from the start of the file; empty when there are none
  // or they cannot be read. Safe while another thread waits in Lock.
  std::string ReadStart(std::size_t size) const;
  // Writes `bytes` at the start of the file; false when nothing was written
  // (a file opened for reading alone).
  bool WriteStart(std::string_view bytes);
  // Cuts the file to nothing; a file already empty is not written to.
  void Clear();

  // Gives the lock back and closes the file; harmless when closed.
  void Close();

 private:
  static constexpr std::intptr_t kClosed = -1;

  LockFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  // A descriptor, or a Windows handle.
  std::intptr_t handle_ = kClosed;
  bool locked_ = false;
  std::string path_;
};

}  // namespace sorvane::sys
