#include "tui/views/errorview/errorview.hpp"

#include "term/style.hpp"
#include "tui/msgs/msgs.hpp"

namespace sorvane::tui::errorview {

std::pair<Model, term::Cmd> Model::Update(const term::Msg& msg) const {
  Model next = *this;
  if (const auto* failed = std::any_cast<msgs::ErrorMsg>(&msg)) {
    next.err_ = failed->Err;
    // The root switches views only after both views have seen a message, so
    // the switch travels as a message of its own.
    return {std::move(next), [] { return term::Msg(msgs::ViewMsg{msgs::ViewError}); }};
  }
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    next.width_ = size->Width;
    return {std::move(next), term::Cmd()};
  }
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    if (key->Key == "q" || key->Key == "ctrl+c") return {std::move(next), term::Quit()};
  }
  return {std::move(next), term::Cmd()};
}

std::string Model::View() const {
  std::string text = "Error: ";
  if (err_) text += err_->Message();
  return term::Style().Width(width_).Render(text, term::ColorProfile::kANSI);
}

}  // namespace sorvane::tui::errorview
