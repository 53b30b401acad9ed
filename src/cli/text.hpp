#pragma once

// Text from the command line or the database made safe to show: the
// terminal layer's one cleaning rule, which the full-screen interface shares.

#include "term/text.hpp"

namespace sorvane::cli {

using term::Printable;
using term::Quote;

}  // namespace sorvane::cli
