#pragma once

// The top band of the books view: the title at the left, followed by a busy
// marker while an operation runs, and the breadcrumbs at the right, between
// two heavy rules.

#include <string>
#include <utility>

#include "term/program.hpp"

namespace sorvane::tui::header {

class HeaderModel {
 public:
  HeaderModel(std::string name, std::string title) : name_(std::move(name)), title_(std::move(title)) {}

  term::Cmd Init() const { return {}; }
  // Ignores every message.
  std::pair<HeaderModel, term::Cmd> Update(const term::Msg&) const { return {*this, {}}; }
  // Three lines `width` wide: a heavy rule in colour 5; the title (with
  // " - ⌛" when busy) left-aligned in the left half and the breadcrumbs, cut
  // to width / 2 − 2 columns, right-aligned in the right half, both bold in
  // colour 3; another heavy rule.
  std::string View() const;

  bool Busy() const { return busy_; }
  void SetBusy() { busy_ = true; }
  void SetFree() { busy_ = false; }
  void SetBreadcrumbs(std::string text) { breadcrumbs_ = std::move(text); }
  void Resize(int width) { width_ = width; }

  const std::string& Name() const { return name_; }
  const std::string& Title() const { return title_; }
  const std::string& Breadcrumbs() const { return breadcrumbs_; }
  int Width() const { return width_; }

 private:
  std::string name_;
  std::string title_;
  std::string breadcrumbs_;
  bool busy_ = false;
  int width_ = 0;
};

}  // namespace sorvane::tui::header
