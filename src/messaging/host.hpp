#pragma once

// The host's entry, apart from the request kinds' declarations: the
// program's main file includes only this.

#include "sys/io.hpp"

namespace sorvane::messaging {

// True when any element of argv, argv[0] included, equals one of the
// companion extension's identifiers byte for byte: the process was started
// by a browser as its native-messaging host.
bool IsHostInvocation(int argc, const char* const* argv);

// Host mode: Dispatch on `in` and `out`. On failure writes "Unexpected
// error: " and the message, without a line break, to `out`. Returns the
// process's exit status, 0 or 1. Never writes anywhere else.
int RunHost(sys::Reader& in, sys::Writer& out);
// The same on standard input and output, in binary mode.
int RunHost();

}  // namespace sorvane::messaging
