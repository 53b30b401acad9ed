/*
 * Holds the interface's colour profile in one process-wide atomic, read and set with relaxed
 * ordering.
 */
#include "tui/utils/colors.hpp"

#include <atomic>

namespace sorvane::tui::utils {
namespace {

std::atomic<term::ColorProfile> g_colors{term::ColorProfile::kANSI};

}  // namespace

term::ColorProfile Colors() { return g_colors.load(std::memory_order_relaxed); }

void SetColors(term::ColorProfile profile) { g_colors.store(profile, std::memory_order_relaxed); }

}  // namespace sorvane::tui::utils
