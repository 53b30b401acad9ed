#include "cli/main.hpp"
#include "messaging/host.hpp"
#include "sys/memory.hpp"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sys/windows.hpp"

namespace {

// The console modes of standard output and error as the program found them.
HANDLE g_console_handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
DWORD g_console_modes[2] = {0, 0};

void restoreConsoleModes() {
  for (int i = 0; i < 2; ++i) {
    if (g_console_handles[i] != INVALID_HANDLE_VALUE) ::SetConsoleMode(g_console_handles[i], g_console_modes[i]);
  }
}

// Bytes cross the standard streams as they are: no CR/LF translation, which
// would corrupt the host's frames and the output redirected to a file. A
// console draws colours and styles from escape sequences in
// virtual-terminal mode; its modes are put back at the end.
void setUpStreams() {
  for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);
  for (int i = 0; i < 2; ++i) {
    const HANDLE handle = ::GetStdHandle(i == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) continue;
    g_console_handles[i] = handle;
    g_console_modes[i] = mode;
    ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  std::atexit(restoreConsoleModes);
}

}  // namespace

// The arguments as Windows has them, in UTF-16, turned into UTF-8: the C
// runtime's narrow arguments are in the ANSI code page and lose what it
// cannot spell.
int main() {
  setUpStreams();
  auto arguments = sorvane::sys::windows::Arguments();
  if (!arguments) return 1;
  std::vector<char*> argv;
  for (std::string& argument : *arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments->size());
  int status = 0;
  if (sorvane::messaging::IsHostInvocation(argc, argv.data())) {
    status = sorvane::messaging::RunHost();
  } else {
    status = sorvane::cli::Main(argc, argv.data());
  }
  restoreConsoleModes();
  return status;
}

#else

namespace {
// About what a short command allocates: a listing of a page of bookmarks
// uses some 400 KB of heap, made resident in one go.
constexpr std::size_t kWarmHeap = std::size_t{512} * 1024;
}  // namespace

int main(int argc, char** argv) {
  sorvane::sys::WarmHeap(kWarmHeap);
  // Started by a browser for the companion extension: answer one message.
  if (sorvane::messaging::IsHostInvocation(argc, argv)) return sorvane::messaging::RunHost();
  return sorvane::cli::Main(argc, argv);
}

#endif
