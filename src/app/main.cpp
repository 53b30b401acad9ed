#include <cstdio>

#include "messaging/dispatch.hpp"

int main(int argc, char** argv) {
  // Started by a browser for the companion extension: answer one message.
  if (sorvane::messaging::IsHostInvocation(argc, argv)) return sorvane::messaging::RunHost();
  std::fputs("0.0.47\n", stdout);
  return 0;
}
