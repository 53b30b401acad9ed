#pragma once

// A full-screen program on a real terminal: the model/update/view event loop.
//
// A model is a value with three operations:
//   Cmd Init() const;                                   the first command
//   std::pair<M, Cmd> Update(const Msg& msg) const;     the next model and a command
//   std::string View() const;                           the whole screen, no I/O
// The loop owns the model. Update and View run only on the loop's thread; a
// command runs on a worker thread and its result comes back to the loop as the
// next message. Key presses and window sizes arrive as messages too.

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.hpp"

namespace sorvane::term {

// A message: any copyable value. An empty Msg is no message.
using Msg = std::any;

// A command: work the loop runs in the background, whose result is the next
// message (an empty Msg for none). An empty Cmd is no command. A command must
// own everything it uses (copies, not references to the model) and must not
// throw. One still running when the program ends is left to finish on its
// own; its result is dropped.
using Cmd = std::function<Msg()>;

// A key press, or a bracketed paste.
//  - Key names the key as the key maps use it: "up", "down", "left", "right",
//    "enter", "esc", "backspace", "delete", "tab", "home", "end", "pgup",
//    "pgdown", "f1"…; a printable character is itself ("q", "T", "+", "?",
//    " ", "é", "日"); modifiers come first, joined with "+": "ctrl+c",
//    "ctrl+up", "alt+x", "shift+tab".
//  - Runes is the text the key types: the character itself for an unmodified
//    printable key, empty for every other key.
//  - A paste has Key "paste", Paste true and the pasted text in Runes (tabs
//    and line breaks as spaces, other control characters left out), so no
//    key map ever obeys pasted text.
struct KeyMsg {
  std::string Key;
  std::string Runes;
  bool Paste = false;
};

// The terminal's size in columns and lines; sent once at start and after
// every change.
struct WindowSizeMsg {
  int Width = 0;
  int Height = 0;
};

// The result of Quit(): the loop ends when it arrives.
struct QuitMsg {};

// The result of Batch(): the loop runs each command at once, in the
// background.
struct BatchMsg {
  std::vector<Cmd> Cmds;
};

// The command that ends the program.
Cmd Quit();

// The commands combined: empty ones are left out; none left gives no command,
// one gives that command itself, more give a command whose result is a
// BatchMsg of them.
Cmd Batch(std::vector<Cmd> cmds);

template <class M>
concept Model = std::copyable<M> && requires(const M m, const Msg& msg) {
  { m.Init() } -> std::convertible_to<Cmd>;
  { m.Update(msg) } -> std::same_as<std::pair<M, Cmd>>;
  { m.View() } -> std::convertible_to<std::string>;
};

// Where and how a program runs.
struct ProgramOptions {
  int input_fd = 0;   // read keys from here
  int output_fd = 1;  // draw here
  // Draw on the alternate screen and bring the previous screen back at the
  // end.
  bool alt_screen = true;
  // The terminal type, for the key sequences it sends; empty: $TERM.
  std::string term;
  // How long a lone ESC waits for the rest of a sequence before it counts as
  // the "esc" key.
  int esc_timeout_ms = 25;
};

inline const errors::Sentinel ErrNotATerminal{"standard input and output must be a terminal"};

// The terminal side of a program: the terminal's modes, the keyboard, the
// screen and the commands' results. Non-template so the template Run below
// stays a small loop.
class Terminal {
 public:
  explicit Terminal(ProgramOptions options);
  ~Terminal();  // restores the terminal if Stop was not reached
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Raw mode, alternate screen, hidden cursor, bracketed paste; signal
  // handlers that restore the terminal (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
  // SIGABRT; then the signal takes its course) and report size changes
  // (SIGWINCH). The first message is the terminal's size. ErrNotATerminal
  // (wrapped) when input or output is not a terminal; nothing is written
  // then. Also an error while another Terminal of this process is started:
  // modes and signal handlers are the process's.
  errors::Result<void> Start();
  // Puts the terminal back exactly as Start found it. Safe to call twice.
  void Stop();

  // Runs `cmd` on a worker thread; its result becomes a later message. An
  // empty `cmd` does nothing.
  void Execute(Cmd cmd);
  // Waits for the next message: a key, a window size, a command's result.
  // A failure to read the terminal is an error.
  errors::Result<Msg> Next();
  // True when no message is waiting, so a frame can be drawn.
  bool Idle() const;
  // Draws `view`, rewriting only the lines that differ from the last frame;
  // lines are cut to the terminal's width, and those below its height left
  // out. Nothing is drawn while the terminal is not started.
  void Render(const std::string& view);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Runs `model` until a command's result is QuitMsg; returns the last model.
template <Model M>
errors::Result<M> Run(M model, ProgramOptions options = {}) {
  Terminal terminal(std::move(options));
  if (auto started = terminal.Start(); !started) return std::unexpected(started.error());
  terminal.Execute(model.Init());
  terminal.Render(model.View());
  for (;;) {
    auto msg = terminal.Next();
    if (!msg) {
      terminal.Stop();
      return std::unexpected(msg.error());
    }
    if (!msg->has_value()) continue;
    if (std::any_cast<QuitMsg>(&*msg) != nullptr) break;
    if (auto* batch = std::any_cast<BatchMsg>(&*msg)) {
      for (Cmd& cmd : batch->Cmds) terminal.Execute(std::move(cmd));
      continue;
    }
    auto [next, cmd] = model.Update(*msg);
    model = std::move(next);
    terminal.Execute(std::move(cmd));
    if (terminal.Idle()) terminal.Render(model.View());
  }
  terminal.Stop();
  return model;
}

}  // namespace sorvane::term
