#include "cli/parser.hpp"
#include "messaging/dispatch.hpp"

int main(int argc, char** argv) {
  // Started by a browser for the companion extension: answer one message.
  if (sorvane::messaging::IsHostInvocation(argc, argv)) return sorvane::messaging::RunHost();
  return sorvane::cli::Main(argc, argv);
}
