#include "tui/views/errorview/errorview.hpp"

#include "term/style.hpp"
#include "term/text.hpp"
#include "tui/msgs/msgs.hpp"
#include "tui/utils/colors.hpp"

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
    // Back to the listing; the books view has reopened what failed.
    if (key->Key == "esc" || key->Key == "enter") {
      next.err_.reset();
      return {std::move(next), [] { return term::Msg(msgs::ViewMsg{msgs::ViewBooks}); }};
    }
  }
  return {std::move(next), term::Cmd()};
}

std::string Model::View() const {
  std::string text = "Error: ";
  // The message may quote a stored name or a typed text.
  if (err_) text += term::Printable(err_->Message(), term::Breaks::kReplace);
  const std::string hint = "esc: back to the listing · q: quit";
  return term::Style().Width(width_).Render(text, utils::Colors()) + "\n\n" +
         term::Style().Foreground(3).Width(width_).Render(hint, utils::Colors());
}

}  // namespace sorvane::tui::errorview
