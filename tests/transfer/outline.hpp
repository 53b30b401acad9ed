#pragma once

// A bookmark tree as indented text, one entry a line, to compare whole trees
// in tests and read the difference when they differ.

#include <string>
#include <vector>

#include "transfer/document.hpp"

namespace sorvane::testing {

// "[Folder] @1700000000", "Name <https://x> #tag @1700000000 | description",
// "----" for a separator; children two spaces further in. Line breaks in
// texts are written as \n, IDs only when `ids`, times unless `times` is false.
std::string Outline(const std::vector<transfer::Node>& nodes, bool ids = false, bool times = true);

}  // namespace sorvane::testing
