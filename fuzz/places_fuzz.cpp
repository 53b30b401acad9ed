// Arbitrary bytes as Firefox's places database: written to a file and read
// as an import reads one (a copy, opened read-only, its schema untrusted).
// Reading must end with a tree or an error, within its budget.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sandbox.hpp"
#include "transfer/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = sorvane::fuzz::EnterSandbox("places") + "/places.sqlite";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  (void)sorvane::transfer::ReadFile(path);
  ::unlink(path.c_str());
  return 0;
}
