#pragma once

// The Windows side of the operating-system seam, for the modules that talk
// to Windows themselves (the console, the registry, starting programs).
// Built only for Windows; nothing here is part of a POSIX build.

#ifdef _WIN32

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"

namespace sorvane::sys::windows {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's sentence for a Windows error code, without its final full
// stop ("The system cannot find the file specified").
std::string ErrorText(std::uint32_t code);

// Writes `bytes` to the console behind `fd` as UTF-16, so that any text
// shows whatever the console's code page; a UTF-8 sequence cut at the end
// stays in `bytes` for the next call. False when `fd` is not a console,
// and then nothing is written.
bool WriteToConsole(int fd, std::string_view& bytes);

// Whether `fd` is a console (not a file, a pipe or the NUL device).
bool IsConsole(int fd);

// Whether the process `pid` may still run: false only when Windows says no
// such process exists or it has ended.
bool ProcessRunning(std::uint32_t pid);

// Opens `path` (UTF-8) for reading as bytes, without handing the descriptor
// to child processes; -1 with errno set when it cannot.
int OpenForReading(const std::string& path);

// The real System's functions (see sys::System).
std::string Getenv(std::string_view name);
errors::Result<std::string> HomeDir();
errors::Result<std::string> Executable();
errors::Result<void> MakeDirs(const std::string& path);
errors::Result<void> LookUp(const std::string& path);
errors::Result<std::string> ReadFile(const std::string& path);

// The command line of this process as UTF-8 arguments, split by the rules
// of the C runtime.
errors::Result<std::vector<std::string>> Arguments();

}  // namespace sorvane::sys::windows

#endif
