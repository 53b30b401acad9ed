#include "tui/controls/textinput/textinput.hpp"

#include <algorithm>

#include "term/style.hpp"
#include "term/text.hpp"
#include "term/width.hpp"
#include "tui/msgs/msgs.hpp"
#include "tui/utils/colors.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::textinput {

TextInputModel::TextInputModel(std::string name) : name_(std::move(name)) {}

void TextInputModel::Focus(int max_chars) {
  focus_ = true;
  max_chars_ = max_chars;
  initWindow();
}

void TextInputModel::Blur() {
  focus_ = false;
  max_chars_ = 0;
  initWindow();
}

void TextInputModel::SetText(std::string text) {
  text_ = std::move(text);
  splitText();
  initWindow();
}

void TextInputModel::SetPrompt(std::string prompt) {
  prompt_ = std::move(prompt);
  initWindow();
}

void TextInputModel::Resize(int width) {
  width_ = width - 2;
  initWindow();
}

void TextInputModel::splitText() {
  chars_.clear();
  for (std::string_view c : utils::Chars(text_)) chars_.push_back(static_cast<std::size_t>(c.data() - text_.data()));
}

int TextInputModel::windowWidth() const { return std::max(0, width_ - term::Width(prompt_) - 2); }

// The window is measured as it is drawn: a control character in the text
// (a stored name being edited) shows as one U+FFFD.
int TextInputModel::shownWidth() const { return term::Width(term::Printable(window(), term::Breaks::kReplace)); }

int TextInputModel::windowLength() const {
  if (text_.empty() || width_ == 0) return 1;
  return std::max(0, std::min(lengthWithSpace(), window_end_) - window_start_);
}

std::string TextInputModel::window() const {
  if (text_.empty() || width_ == 0) return " ";
  const int count = static_cast<int>(chars_.size());
  const int end = std::min(lengthWithSpace(), window_end_);
  if (window_start_ >= end) return {};
  auto byte = [&](int position) {
    return position < count ? chars_[static_cast<std::size_t>(position)] : text_.size();
  };
  const std::size_t from = byte(window_start_);
  std::string out = text_.substr(from, byte(std::min(end, count)) - from);
  if (end > count) out += ' ';
  return out;
}

bool TextInputModel::cursorAtEnd() const { return windowLength() == cursor_ + 1; }

bool TextInputModel::indexAtEnd() const { return lengthWithSpace() == index_ + 1; }

void TextInputModel::parkWindow() {
  window_start_ = index_;
  window_end_ = index_;
  cursor_ = 0;
}

void TextInputModel::initWindow() {
  window_start_ = 0;
  window_end_ = windowWidth();
  cursor_ = 0;
  index_ = 0;
  moveEnd();
  chopLeft();
}

void TextInputModel::moveEnd() {
  if (noRoom()) {
    index_ = static_cast<int>(chars_.size());
    parkWindow();
    return;
  }
  // Each step moves the index or the cursor one place to the right, so the
  // end is reached within this many steps; the bound only guards against a
  // window that a change of width left inconsistent.
  for (int steps = 2 * lengthWithSpace() + windowWidth(); !(cursorAtEnd() && indexAtEnd()) && steps > 0; --steps) {
    MoveRight();
  }
}

// A window is never fitted below one character: a character wider than the
// whole window (a wide character in a window of one column) is shown
// anyway, so that the cursor always has a character to stand on.
void TextInputModel::chopLeft() {
  if (noRoom()) return;
  while (shownWidth() < windowWidth() && window_start_ > 0) --window_start_;
  while (shownWidth() > windowWidth() && windowLength() > 1) ++window_start_;
}

void TextInputModel::chopRight() {
  if (noRoom()) return;
  while (shownWidth() < windowWidth() && window_end_ < lengthWithSpace()) ++window_end_;
  while (shownWidth() > windowWidth() && windowLength() > 1) --window_end_;
}

void TextInputModel::keepCursorInWindow() {
  if (noRoom() || cursor_ < windowLength()) return;
  window_end_ = index_ + 1;
  chopLeft();
  cursor_ = index_ - window_start_;
}

void TextInputModel::MoveRight() {
  if (noRoom()) {
    index_ = std::min(index_ + 1, static_cast<int>(chars_.size()));
    parkWindow();
    return;
  }
  const bool scroll = !indexAtEnd() && cursorAtEnd();
  const int length = window_end_ - window_start_;
  if (!indexAtEnd()) ++index_;
  if (!cursorAtEnd()) ++cursor_;
  if (scroll) ++window_end_;
  chopLeft();
  // When the window grew without its start moving, the cursor moves with the
  // text; when its start moved as well, the cursor stays on the right edge.
  cursor_ += (window_end_ - window_start_) - length;
  keepCursorInWindow();
}

void TextInputModel::MoveLeft() {
  if (noRoom()) {
    index_ = std::max(index_ - 1, 0);
    parkWindow();
    return;
  }
  const bool scroll = index_ != 0 && cursor_ == 0;
  if (index_ != 0) --index_;
  if (cursor_ > 0) --cursor_;
  if (scroll) --window_start_;
  chopRight();
  keepCursorInWindow();
}

term::Cmd TextInputModel::Insert(std::string_view characters) {
  const int count = static_cast<int>(chars_.size());
  const int k = utils::CharCount(characters);
  const bool at_edge = cursorAtEnd();
  if (max_chars_ > 0 && count + k > max_chars_) return {};
  const std::size_t at = index_ < count ? chars_[static_cast<std::size_t>(index_)] : text_.size();
  text_.insert(at, characters);
  splitText();
  if (noRoom()) {
    index_ += k;
    parkWindow();
  } else if (at_edge) {
    // Typing at the end keeps the cursor at the end and scrolls the window;
    // on the right edge of a window in the middle of the text the cursor
    // jumps to the end of the text.
    moveEnd();
  } else {
    cursor_ += k;
    index_ += k;
    chopRight();
    // Several characters inserted in the middle of a full window can push
    // the cursor past its right edge; the window then follows the cursor.
    keepCursorInWindow();
  }
  return inputChangedCmd();
}

term::Cmd TextInputModel::Delete() {
  if (text_.empty() || index_ == 0) return {};
  const auto before = static_cast<std::size_t>(index_ - 1);
  const std::size_t from = chars_[before];
  const std::size_t to = before + 1 < chars_.size() ? chars_[before + 1] : text_.size();
  text_.erase(from, to - from);
  splitText();
  --index_;
  if (noRoom()) {
    parkWindow();
  } else if (window_start_ > 0) {
    // The window moves left with the text, so the cursor keeps its column.
    --window_start_;
    chopRight();
  } else {
    --cursor_;
    // A wide character moving into the window from the right may not fit.
    chopRight();
  }
  keepCursorInWindow();
  return inputChangedCmd();
}

std::size_t TextInputModel::byteAt(int position) const {
  return position < static_cast<int>(chars_.size()) ? chars_[static_cast<std::size_t>(position)] : text_.size();
}

bool TextInputModel::spaceAt(int position) const { return text_[byteAt(position)] == ' '; }

int TextInputModel::wordStartBefore(int position) const {
  while (position > 0 && spaceAt(position - 1)) --position;
  while (position > 0 && !spaceAt(position - 1)) --position;
  return position;
}

int TextInputModel::wordEndAfter(int position) const {
  const int count = static_cast<int>(chars_.size());
  while (position < count && spaceAt(position)) ++position;
  while (position < count && !spaceAt(position)) ++position;
  return position;
}

void TextInputModel::moveTo(int target) {
  target = std::clamp(target, 0, static_cast<int>(chars_.size()));
  // Each step moves the index by one; the bound only guards the loop.
  for (int steps = static_cast<int>(chars_.size()) + 1; index_ > target && steps > 0; --steps) MoveLeft();
  for (int steps = static_cast<int>(chars_.size()) + 1; index_ < target && steps > 0; --steps) MoveRight();
}

term::Cmd TextInputModel::replaceText(std::string text, int index) {
  text_ = std::move(text);
  splitText();
  initWindow();
  moveTo(index);
  return inputChangedCmd();
}

void TextInputModel::MoveHome() { moveTo(0); }
void TextInputModel::MoveEnd() { moveTo(static_cast<int>(chars_.size())); }
void TextInputModel::MoveWordLeft() { moveTo(wordStartBefore(index_)); }
void TextInputModel::MoveWordRight() { moveTo(wordEndAfter(index_)); }

term::Cmd TextInputModel::DeleteForward() {
  if (index_ >= static_cast<int>(chars_.size())) return {};
  std::string text = text_;
  text.erase(byteAt(index_), byteAt(index_ + 1) - byteAt(index_));
  return replaceText(std::move(text), index_);
}

term::Cmd TextInputModel::DeleteWordBack() {
  const int start = wordStartBefore(index_);
  if (start == index_) return {};
  std::string text = text_;
  text.erase(byteAt(start), byteAt(index_) - byteAt(start));
  return replaceText(std::move(text), start);
}

term::Cmd TextInputModel::DeleteToStart() {
  if (index_ == 0) return {};
  return replaceText(text_.substr(byteAt(index_)), 0);
}

term::Cmd TextInputModel::DeleteToEnd() {
  if (index_ >= static_cast<int>(chars_.size())) return {};
  return replaceText(text_.substr(0, byteAt(index_)), index_);
}

TextInputModel::Pasted TextInputModel::Paste(std::string_view characters) {
  if (characters.empty()) return {Insert(characters), false};
  const int room = max_chars_ > 0 ? max_chars_ - static_cast<int>(chars_.size()) : utils::CharCount(characters);
  const std::vector<std::string_view> pasted = utils::Chars(characters);
  if (static_cast<int>(pasted.size()) <= room) return {Insert(characters), false};
  if (room <= 0) return {term::Cmd(), true};
  const auto& last = pasted[static_cast<std::size_t>(room - 1)];
  const std::size_t bytes = static_cast<std::size_t>(last.data() - characters.data()) + last.size();
  return {Insert(characters.substr(0, bytes)), true};
}

term::Cmd TextInputModel::inputChangedCmd() const {
  return [name = name_] { return term::Msg(msgs::InputChangedMsg{name}); };
}

std::string TextInputModel::View() const {
  // Bold in the terminal's own colour: red is for errors alone.
  const term::Style prompt_style = term::Style().Bold();
  const term::Style cursor_style = term::Style().Reverse(focus_);
  const term::Style container = term::Style().Width(width_).Padding(0, 1);
  const auto kANSI = utils::Colors();

  std::string line = prompt_style.Render(term::Printable(prompt_, term::Breaks::kReplace), kANSI);
  if (!noRoom()) {
    const std::string visible = window();
    const std::vector<std::string_view> chars = utils::Chars(visible);
    const auto at = static_cast<std::size_t>(std::clamp(cursor_, 0, std::max(0, static_cast<int>(chars.size()) - 1)));
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const std::string shown = term::Printable(chars[i], term::Breaks::kReplace);
      line += i == at ? cursor_style.Render(shown, kANSI) : shown;
    }
  }
  // A prompt wider than the field is cut rather than wrapped, so the field
  // stays one line high.
  if (width_ > 0) line = term::Cut(line, std::max(0, width_ - 2));
  return container.Render(line, kANSI);
}

}  // namespace sorvane::tui::textinput
