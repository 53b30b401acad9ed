#include "messaging/host.hpp"

#include <chrono>
#include <string_view>

#include "core/sorvane.hpp"
#include "messaging/dispatch.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace sorvane::messaging {

bool IsHostInvocation(int argc, const char* const* argv) {
  const auto ids = CompanionIdentifiers();
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg(argv[i]);
    for (const auto id : ids) {
      if (arg == id) return true;
    }
  }
  return false;
}

int RunHost(sys::Reader& in, sys::Writer& out) {
  if (auto done = Dispatch(in, out); !done) {
    // The browser reads standard output only; standard error belongs to the
    // browser and stays silent.
    (void)out.Write("Unexpected error: " + done.error().Message());
    (void)out.Flush();
    return 1;
  }
  (void)out.Flush();
  return 0;
}

int RunHost() {
  // A browser gives up on a host that keeps it waiting: past this a write
  // answers that the database is busy rather than hang the extension.
  SetWaitOptions({.Limit = std::chrono::seconds(10)});
#ifdef _WIN32
  // The frames are raw bytes: no newline translation.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
#endif
  sys::FdReader in(0);
  sys::FdWriter out(1);
  return RunHost(in, out);
}

}  // namespace sorvane::messaging
