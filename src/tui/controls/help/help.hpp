#pragma once

// The key-binding table shown instead of the listing while help mode is on:
// one row per key, one column per context.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "term/program.hpp"

namespace sorvane::tui::help {

struct Binding {
  std::string Context;  // the mode in which the key applies
  std::string Key;      // the key as the event loop names it
  std::string Help;     // what the key does
};

class HelpModel {
 public:
  HelpModel(std::string name, std::vector<std::string> contexts, std::vector<Binding> bindings)
      : name_(std::move(name)), contexts_(std::move(contexts)), bindings_(std::move(bindings)) {}

  term::Cmd Init() const { return {}; }
  // Ignores every message.
  std::pair<HelpModel, term::Cmd> Update(const term::Msg&) const { return {*this, {}}; }
  // A borderless table (the border's room kept blank): a header row of an
  // empty cell and the contexts, then one row per key in the order of its
  // first binding, with the help text of the first binding of that key in
  // each context's column. Header row and key column bold in colour 3. A
  // window narrower than the table shows the contexts in groups that fit,
  // one table below the other (a single context still too wide wraps its
  // texts in their cells); one lower than it shows `height` − 1 lines from the scroll offset and a
  // last line that says which lines these are.
  std::string View() const;

  bool HelpMode() const { return help_mode_; }
  // Shows help from its first line.
  void ShowHelp() {
    help_mode_ = true;
    offset_ = 0;
  }
  void HideHelp() { help_mode_ = false; }
  // The room help has on the screen; a height of 0 shows every line.
  void Resize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // One line up or down, within the table.
  void ScrollUp();
  void ScrollDown();

  const std::string& Name() const { return name_; }
  const std::vector<std::string>& Contexts() const { return contexts_; }
  const std::vector<Binding>& Bindings() const { return bindings_; }

 private:
  std::string name_;
  std::vector<std::string> contexts_;
  std::vector<Binding> bindings_;
  bool help_mode_ = false;
  int width_ = 0;
  int height_ = 0;
  int offset_ = 0;
  struct Drawn {
    int width = 0;
    std::vector<std::string> lines;
  };
  // Replaced, never changed in place, so copies of the model may share it.
  mutable std::shared_ptr<const Drawn> drawn_;

  // The lines of the whole table at the current width, drawn once per
  // width: scrolling draws them again for every key.
  const std::vector<std::string>& lines() const;
  std::vector<std::string> drawLines() const;
  // The binding table of `contexts` (the keys that have a binding in one of
  // them), `width` wide when above 0.
  std::string table(const std::vector<std::string>& contexts, int width) const;
  int maxOffset() const;
};

}  // namespace sorvane::tui::help
