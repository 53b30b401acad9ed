/*
 * Renders a tree of transfer nodes as indented text, one line per node, by a depth-first walk that
 * writes each node before its children one level deeper; every level appends into the single
 * string that Outline starts empty at depth zero.
 */
#include "outline.hpp"

namespace sorvane::testing {

namespace {

// Escapes line feeds and carriage returns as backslash sequences so that a name or description
// with line breaks still fits on one outline line.
std::string oneLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

void outline(std::string& out, const std::vector<transfer::Node>& nodes, bool ids, bool times, int depth) {
  for (const auto& node : nodes) {
    // Two spaces per level, so a node at depth 2 starts after four spaces.
    out.append(static_cast<size_t>(depth) * 2, ' ');
    switch (node.kind) {
      case transfer::Kind::kSeparator:
        out += "----";
        break;
      case transfer::Kind::kFolder:
        out += "[" + oneLine(node.name) + "]";
        break;
      case transfer::Kind::kBookmark:
        out += oneLine(node.name) + " <" + node.url + ">";
        for (const auto& tag : node.tags) out += " #" + tag;
        break;
    }
    if (times && node.modified) out += " @" + std::to_string(*node.modified);
    if (ids && !node.id.empty()) out += " id=" + node.id;
    if (node.description) out += " | " + oneLine(*node.description);
    out += '\n';
    outline(out, node.children, ids, times, depth + 1);
  }
}

}  // namespace

std::string Outline(const std::vector<transfer::Node>& nodes, bool ids, bool times) {
  std::string out;
  outline(out, nodes, ids, times, 0);
  return out;
}

}  // namespace sorvane::testing
