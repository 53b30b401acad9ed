// Arbitrary bytes as a bookmark file: bookmark HTML, Chromium's and Firefox's
// JSON, a compressed Firefox backup or our own export, told apart by content
// as an import tells them. Every reader must end with a tree or an error,
// within its bounds; and what it accepted must come back through our own
// format, since export refuses nothing that import accepted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "transfer/formats.hpp"
#include "transfer/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvane::transfer;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = ParseBytes(bytes);
  if (!document) return 0;
  auto again = ParseJSON(WriteJSON(document->roots));
  if (!again) {
    std::fprintf(stderr, "our own export of an accepted file is refused: %s\n", again.error().Message().c_str());
    std::abort();
  }
  (void)WriteHTML(document->roots);
  return 0;
}
