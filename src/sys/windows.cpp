// The Windows side of the operating-system seam. Every text crosses the
// Windows API as UTF-16 and is UTF-8 everywhere else.

#include "sys/windows.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "sys/system.hpp"
#include "sys/utf8.hpp"

namespace sorvane::sys::windows {

namespace {

// ERROR_INVALID_NAME joins the two not-found codes, so a malformed name is reported through the
// ErrNotExist sentinel like a missing one.
errors::Error fileError(std::string_view op, const std::string& path, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME) {
    return errors::Error(ErrNotExist, fmt::format("{} {}: {}", op, path, ErrNotExist.Message()));
  }
  return errors::Error::New(fmt::format("{} {}: {}", op, path, ErrorText(code)));
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call, with no buffer, returns the UTF-16 length; the second fills a string of
  // exactly that length. The length is passed explicitly, so no terminator is counted or written.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Same two-call pattern as Wide: measure the UTF-8 bytes, then fill them.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string ErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the message buffer itself, which is why it is released with LocalFree.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = Narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  // Trailing line breaks, periods and spaces are stripped so the text can sit inside a longer
  // message. A code with no message falls back to "Windows error" and its number.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = fmt::format("Windows error {}", code);
  return text;
}

bool IsConsole(int fd) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so a file or pipe answers false.
  return ::GetConsoleMode(handleOf(fd), &mode) != 0;
}

bool ProcessRunning(std::uint32_t pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // A process we may not open (another user's) is taken to be running.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A zero timeout only polls: a process that has ended is signalled, and a live one times out.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

int OpenForReading(const std::string& path) {
  // The narrow call would read the name in the ANSI code page, and text
  // mode would turn CR LF into LF and stop at the first Ctrl+Z.
  return ::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool WriteToConsole(int fd, std::string_view& bytes) {
  const HANDLE console = handleOf(fd);
  DWORD mode = 0;
  if (::GetConsoleMode(console, &mode) == 0) return false;
  // Whole characters only: a cut sequence waits for the rest.
  size_t whole = 0;
  // Scans whole characters: a valid sequence advances by its length and an invalid byte by one. A
  // lead byte whose supposed length runs past the end stops the scan. So with "ab" followed by the
  // first two bytes of a three-byte character, only "ab" is written and the two bytes stay in
  // `bytes`.
  while (whole < bytes.size()) {
    const size_t n = Utf8SequenceLength(bytes, whole);
    if (n == 0) {
      const auto lead = static_cast<unsigned char>(bytes[whole]);
      const size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (wanted > 1 && whole + wanted > bytes.size()) break;
      ++whole;  // invalid: shown as U+FFFD
      continue;
    }
    whole += n;
  }
  const std::wstring text = Wide(bytes.substr(0, whole));
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    // At most 16384 UTF-16 units go to each call; WriteConsoleW may write fewer, and the loop
    // continues from the count it reports.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 16384));
    if (::WriteConsoleW(console, rest.data(), chunk, &written, nullptr) == 0 || written == 0) break;
    rest.remove_prefix(written);
  }
  // Only the scanned prefix is removed; FdWriter keeps the cut tail in its buffer for the next
  // Flush.
  bytes.remove_prefix(whole);
  return true;
}

std::string Getenv(std::string_view name) {
  const std::wstring wide_name = Wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // When the buffer is too small, the call returns the size needed including the terminator, so
    // the loop grows to that and asks again. On success it returns the length without the
    // terminator. Zero covers both unset and empty.
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return Narrow(value);
    }
    value.resize(n);
  }
}

// Windows keeps the user's folder in USERPROFILE, where every program looks
// for it.
errors::Result<std::string> HomeDir() {
  std::string home = Getenv("USERPROFILE");
  if (home.empty()) return errors::Fail(errors::Error::New("%userprofile% is not defined"));
  return home;
}

errors::Result<std::string> Executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut. The buffer doubles from MAX_PATH
    // (260, 520 and so on up to 33280), and the call fails if even that is cut.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return errors::Fail(errors::Error::New("GetModuleFileName: " + ErrorText(::GetLastError())));
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return Narrow(buffer);
    }
    // Cut to the buffer: try a larger one (long paths reach 32767).
    if (buffer.size() >= 32768) {
      return errors::Fail(errors::Error::New("GetModuleFileName: the path is too long"));
    }
    buffer.resize(buffer.size() * 2);
  }
}

errors::Result<void> MakeDirs(const std::string& path) {
  const std::filesystem::path folder(Wide(path));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // An error is ignored when the folder exists as a directory anyway, as when another process made
  // it in the meantime.
  if (error && !std::filesystem::is_directory(folder)) {
    return errors::Fail(
        errors::Error::New(fmt::format("mkdir {}: {}", path, ErrorText(static_cast<DWORD>(error.value())))));
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return errors::Fail(errors::Error::New(fmt::format("mkdir {}: not a directory", path)));
  }
  return {};
}

errors::Result<void> LookUp(const std::string& path) {
  if (::GetFileAttributesW(Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return errors::Fail(fileError("stat", path, ::GetLastError()));
  }
  return {};
}

errors::Result<std::string> ReadFile(const std::string& path) {
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A folder cannot be opened as a file; say so rather than "access denied".
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return errors::Fail(errors::Error::New(fmt::format("read {}: is a directory", path)));
    }
    return errors::Fail(fileError("open", path, code));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) == 0) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(file);
      return errors::Fail(fileError("read", path, code));
    }
    if (n == 0) break;
    content.append(buffer, n);
  }
  ::CloseHandle(file);
  return content;
}

errors::Result<std::vector<std::string>> Arguments() {
  int count = 0;
  // Parses the process's own UTF-16 command line, so arguments keep characters that no ANSI code
  // page holds. The array is released with LocalFree.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    return errors::Fail(errors::Error::New("CommandLineToArgvW: " + ErrorText(::GetLastError())));
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace sorvane::sys::windows

// POSIX mkdtemp for the Windows C runtime. It replaces the trailing six X's of `pattern` in place
// with random lowercase letters and digits, creates that folder and returns `pattern`. An existing
// name is retried with new letters up to 100 times, then EEXIST. Any other failure gives EACCES,
// and a pattern not ending in six X's gives EINVAL.
extern "C" char* mkdtemp(char* pattern) {
  const size_t size = std::strlen(pattern);
  if (size < 6 || std::string_view(pattern + size - 6, 6) != "XXXXXX") {
    errno = EINVAL;
    return nullptr;
  }
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    for (size_t i = 0; i < 6; ++i) pattern[size - 6 + i] = kLetters[random[i] % kLetters.size()];
    if (::CreateDirectoryW(sorvane::sys::windows::Wide(pattern).c_str(), nullptr) != 0) return pattern;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      errno = EACCES;
      return nullptr;
    }
  }
  errno = EEXIST;
  return nullptr;
}

namespace {

int changeEnv(const char* name, const wchar_t* value) {
  // Rejects a name that is null, empty or contains '=', as POSIX does.
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Both the C runtime's copy and the process environment are changed, so std::getenv and
  // GetEnvironmentVariableW agree; a null value deletes the variable from the latter.
  const std::wstring wide = sorvane::sys::windows::Wide(name);
  // An empty value removes the variable from the C runtime's copy.
  if (::_wputenv_s(wide.c_str(), value == nullptr ? L"" : value) != 0 ||
      ::SetEnvironmentVariableW(wide.c_str(), value) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  // With overwrite 0 an existing variable is left as it is and the call still succeeds; a null
  // value is taken as empty.
  if (overwrite == 0 && name != nullptr && std::getenv(name) != nullptr) return 0;
  return changeEnv(name, sorvane::sys::windows::Wide(value == nullptr ? "" : value).c_str());
}

extern "C" int unsetenv(const char* name) { return changeEnv(name, nullptr); }
