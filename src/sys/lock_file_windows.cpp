// The lock file on Windows: LockFileEx, which Windows holds per handle (so
// two handles in one process exclude each other, as two processes do) and
// queues the handles that wait for it.

#include <windows.h>

#include "sys/lock_file.hpp"
#include "sys/windows.hpp"

namespace sorvane::sys {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock covers one byte far past anything written: Windows keeps every
// other handle from reading the bytes a lock covers, and the waiters read
// what the holder announced at the start of the file.
OVERLAPPED lockedByte() {
  OVERLAPPED at{};
  at.OffsetHigh = 1;
  return at;
}

// The offset `at` for ReadFile and WriteFile.
OVERLAPPED offset(DWORD at) {
  OVERLAPPED overlapped{};
  overlapped.Offset = at;
  return overlapped;
}

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

LockFile LockFile::Open(const std::string& path) {
  const std::wstring wide = windows::Wide(path);
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    file = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return LockFile();
  return LockFile(reinterpret_cast<std::intptr_t>(file), path);
}

LockFile::Try LockFile::TryLock() {
  OVERLAPPED at = lockedByte();
  if (::LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
    locked_ = true;
    return Try::kLocked;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? Try::kHeld : Try::kFailed;
}

bool LockFile::Lock() {
  OVERLAPPED at = lockedByte();
  locked_ = ::LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
  return locked_;
}

std::string LockFile::ReadStart(std::size_t size) const {
  // A handle opened for synchronous requests serves one at a time, and this
  // one may be blocked in a wait for the lock: the bytes are read through a
  // handle of their own.
  const HANDLE file = ::CreateFileW(windows::Wide(path_).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text(size, '\0');
  DWORD read = 0;
  OVERLAPPED at = offset(0);
  if (::ReadFile(file, text.data(), static_cast<DWORD>(size), &read, &at) == 0) read = 0;
  ::CloseHandle(file);
  text.resize(read);
  return text;
}

bool LockFile::WriteStart(std::string_view bytes) {
  DWORD written = 0;
  OVERLAPPED at = offset(0);
  return ::WriteFile(handleOf(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) != 0 &&
         written > 0;
}

void LockFile::Clear() {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handleOf(handle_), &size) == 0 || size.QuadPart == 0) return;
  // Every read and write names its offset, so the file pointer is free to
  // mark the new end.
  if (::SetFilePointerEx(handleOf(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0) {
    (void)::SetEndOfFile(handleOf(handle_));
  }
}

void LockFile::Close() {
  if (handle_ == kClosed) return;
  // Windows gives back the locks of a closed handle only when it gets round
  // to it; the next writer is served at once.
  if (locked_) {
    OVERLAPPED at = lockedByte();
    (void)::UnlockFileEx(handleOf(handle_), 0, 1, 0, &at);
  }
  ::CloseHandle(handleOf(handle_));
  handle_ = kClosed;
  locked_ = false;
}

}  // namespace sorvane::sys
