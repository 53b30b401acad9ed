/*
 * Tells key presses apart from other messages for the root's routing.
 */
#include "tui/shell.hpp"

namespace sorvane::tui {

bool IsKeyPress(const term::Msg& msg) { return std::any_cast<term::KeyMsg>(&msg) != nullptr; }

}  // namespace sorvane::tui
