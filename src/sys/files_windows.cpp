// ReplaceFile on Windows: the bytes go to a temporary file beside the target,
// reach the disk, and MoveFileExW puts it in the target's place in one step
// that is itself written through before it returns.

#include <windows.h>
// The system's own ReplaceFile is a macro that would rename ours.
#undef ReplaceFile

#include <atomic>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "sys/files.hpp"
#include "sys/windows.hpp"

namespace sorvane::sys {

namespace {

std::unexpected<ReplaceFailure> failure(ReplaceStage stage, std::string_view op, const std::string& path, DWORD code) {
  return std::unexpected(
      ReplaceFailure{stage, errors::Error::New(fmt::format("{} {}: {}", op, path, windows::ErrorText(code)))});
}

bool running(DWORD pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return alive;
}

// Removes the temporary files ("<path>.tmp-<pid>-<n>") left by processes of
// ours that no longer run. A file whose process still runs may be another
// write under way and stays.
void clearStaleTemporaries(const std::filesystem::path& target) {
  const std::wstring prefix = target.filename().wstring() + L".tmp-";
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = L".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = windows::Narrow(std::wstring_view(name).substr(prefix.size()));
    DWORD pid = 0;
    const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed != std::errc() || pid == 0 || end == rest.data() + rest.size() || *end != '-') continue;
    if (!running(pid)) ::DeleteFileW(entry.path().c_str());
  }
}

}  // namespace

std::expected<void, ReplaceFailure> ReplaceFile(const std::string& path, std::string_view content) {
  const std::wstring target = windows::Wide(path);
  clearStaleTemporaries(std::filesystem::path(target));

  static std::atomic<unsigned> counter{0};
  const std::string temp = fmt::format("{}.tmp-{}-{}", path, ::GetCurrentProcessId(), counter++);
  const std::wstring wide_temp = windows::Wide(temp);
  const HANDLE file =
      ::CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failure(ReplaceStage::kCreate, "open", temp, ::GetLastError());

  std::expected<void, ReplaceFailure> result;
  while (result && !content.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
    DWORD written = 0;
    if (::WriteFile(file, content.data(), chunk, &written, nullptr) == 0) {
      result = failure(ReplaceStage::kWrite, "write", temp, ::GetLastError());
      break;
    }
    content.remove_prefix(written);
  }
  if (result && ::FlushFileBuffers(file) == 0) result = failure(ReplaceStage::kWrite, "sync", temp, ::GetLastError());
  if (::CloseHandle(file) == 0 && result) result = failure(ReplaceStage::kWrite, "close", temp, ::GetLastError());
  if (result &&
      ::MoveFileExW(wide_temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    result = failure(ReplaceStage::kCreate, "rename", temp, ::GetLastError());
  }
  if (!result) ::DeleteFileW(wide_temp.c_str());
  return result;
}

}  // namespace sorvane::sys
