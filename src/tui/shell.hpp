#pragma once

// The terminal interface's root model: it holds the books view and the error
// view and switches between them. Key presses go only to the active view;
// every other message goes to both, the books view first. A ViewMsg switches
// the active view after both have seen it. Only the active view is drawn.
//
// The root is a template over the books view's type, so that the shell does
// not depend on the books view; Program puts the books view into it.

#include <any>
#include <string>
#include <tuple>
#include <utility>

#include "term/program.hpp"
#include "tui/msgs/msgs.hpp"
#include "tui/views/errorview/errorview.hpp"

namespace sorvane::tui {

// True for a key press (or a paste), which goes only to the active view.
bool IsKeyPress(const term::Msg& msg);

template <term::Model Books>
class RootModel {
 public:
  explicit RootModel(Books books, errorview::Model error = {}, msgs::View active_view = msgs::ViewBooks)
      : active_view_(active_view), books_(std::move(books)), error_(std::move(error)) {}

  // The books view's first command, then the error view's.
  term::Cmd Init() const { return term::Batch({books_.Init(), error_.Init()}); }

  std::pair<RootModel, term::Cmd> Update(const term::Msg& msg) const {
    RootModel next = *this;
    term::Cmd books_cmd;
    term::Cmd error_cmd;
    if (IsKeyPress(msg)) {
      if (active_view_ == msgs::ViewBooks) {
        std::tie(next.books_, books_cmd) = books_.Update(msg);
      } else if (active_view_ == msgs::ViewError) {
        std::tie(next.error_, error_cmd) = error_.Update(msg);
      }
    } else {
      std::tie(next.books_, books_cmd) = books_.Update(msg);
      std::tie(next.error_, error_cmd) = error_.Update(msg);
    }
    if (const auto* view = std::any_cast<msgs::ViewMsg>(&msg)) next.active_view_ = view->value;
    return {std::move(next), term::Batch({std::move(books_cmd), std::move(error_cmd)})};
  }

  // The active view's screen; for an unknown view both, books first.
  std::string View() const {
    if (active_view_ == msgs::ViewBooks) return books_.View();
    if (active_view_ == msgs::ViewError) return error_.View();
    return books_.View() + error_.View();
  }

  msgs::View ActiveView() const { return active_view_; }
  const Books& BooksView() const { return books_; }
  const errorview::Model& ErrorView() const { return error_; }

 private:
  msgs::View active_view_;
  Books books_;
  errorview::Model error_;
};

template <term::Model Books>
using model = RootModel<Books>;

}  // namespace sorvane::tui
