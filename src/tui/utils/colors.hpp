#pragma once

// The colours the whole interface draws with, decided once when the program
// starts (NO_COLOR and TERM=dumb give a monochrome interface that keeps bold,
// underline and reverse video). Every control renders with Colors().

#include "term/console.hpp"

namespace sorvane::tui::utils {

// kANSI until SetColors is called.
term::ColorProfile Colors();
// Call before the program runs; not while it draws.
void SetColors(term::ColorProfile profile);

}  // namespace sorvane::tui::utils
