#pragma once

#include <cstddef>

namespace sorvane::sys {

// Makes the next `bytes` of the heap resident with one system call, where
// the system allows it (Linux with glibc; elsewhere it does nothing). A
// command is a short process that touches a few hundred kilobytes of fresh
// heap, one page fault per page; on a virtual machine a fault costs about as
// much as a dozen pages mapped at once. Call it first thing in main: it only
// sizes the heap's growth and maps pages, and a failure changes nothing.
void WarmHeap(std::size_t bytes);

}  // namespace sorvane::sys
