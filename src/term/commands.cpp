// The commands every event loop understands the same way, whichever
// terminal it runs on.

#include <utility>
#include <vector>

#include "term/program.hpp"

namespace sorvane::term {

Cmd Quit() {
  return [] { return Msg(QuitMsg{}); };
}

Cmd Batch(std::vector<Cmd> cmds) {
  std::erase_if(cmds, [](const Cmd& cmd) { return !cmd; });
  if (cmds.empty()) return {};
  if (cmds.size() == 1) return std::move(cmds.front());
  return [cmds = std::move(cmds)] { return Msg(BatchMsg{cmds}); };
}

}  // namespace sorvane::term
