#include "sys/memory.hpp"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace sorvane::sys {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && !defined(__SANITIZE_ADDRESS__)

void WarmHeap(std::size_t bytes) {
  // A probe under the size malloc maps apart from the heap.
  constexpr std::size_t kLargestProbe = std::size_t{120} * 1024;
  if (bytes > (std::size_t{1} << 30)) return;
  // The heap grows, and shrinks after a free, in steps that leave `bytes`
  // free at its top. A probe larger than what is free there now makes it
  // grow at once; freed, it leaves that much for what the command allocates.
  if (mallopt(M_TOP_PAD, static_cast<int>(bytes)) == 0) return;
  if (const std::size_t free_now = mallinfo2().keepcost; free_now < bytes) {
    void* probe = std::malloc(free_now + 64 < kLargestProbe ? free_now + 64 : kLargestProbe);
    if (probe == nullptr) return;
    std::free(probe);
  }
  // The free space at the heap's top: from the break down by `top`, pages
  // rounded inward.
  const std::size_t top = mallinfo2().keepcost;
  void* brk = sbrk(0);
  if (top == 0 || reinterpret_cast<std::intptr_t>(brk) == -1) return;
  auto* end = static_cast<char*>(brk);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t skip = (page - reinterpret_cast<std::uintptr_t>(end - top) % page) % page;
  if (skip >= top) return;
  // Kernels before 5.14 answer EINVAL: the pages then fault in one by one.
  (void)madvise(end - top + skip, top - skip, MADV_POPULATE_WRITE);
}

#else

void WarmHeap(std::size_t) {}

#endif

}  // namespace sorvane::sys
