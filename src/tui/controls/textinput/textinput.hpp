#pragma once

// The single-line text field: a prompt followed by an editable text with a
// cursor. When the text is wider than the room after the prompt, a window of
// it is shown that scrolls one character at a time as the cursor is pushed
// past its edges. Every change of the text is announced with an
// InputChangedMsg carrying the field's name.
//
// Positions (cursor, index, window) count characters (code points); widths
// count terminal columns. The field works on the text followed by one space,
// where the cursor stands when it is after the last character.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/program.hpp"

namespace sorvane::tui::textinput {

class TextInputModel {
 public:
  explicit TextInputModel(std::string name = "");

  term::Cmd Init() const { return {}; }
  // Ignores every message.
  std::pair<TextInputModel, term::Cmd> Update(const term::Msg&) const { return {*this, {}}; }
  // The prompt (bold, in the terminal's own colour), the window with the cursor character in
  // reverse video when focused, in a box `width` wide with one column of
  // padding left and right. The prompt alone when there is no room for text.
  std::string View() const;

  const std::string& Text() const { return text_; }
  bool Focused() const { return focus_; }

  // Focuses the field and limits the text to `max_chars` characters (0: no
  // limit); the cursor goes after the last character.
  void Focus(int max_chars);
  // Unfocuses the field and lifts the limit; the cursor goes after the last
  // character.
  void Blur();
  // Replaces the text; the cursor goes after the last character with the end
  // of the text visible.
  void SetText(std::string text);
  void SetPrompt(std::string prompt);
  // The field becomes `width` − 2 columns wide (its owner keeps 2 columns
  // for itself); the cursor goes after the last character.
  void Resize(int width);
  // Sets the width as it is; call initWindow() afterwards.
  void SetWidth(int width) { width_ = width; }

  // Inserts `characters` at the cursor. Refused whole, with no command, when
  // the limit would be exceeded; otherwise returns the InputChangedMsg
  // command, also when `characters` is empty.
  term::Cmd Insert(std::string_view characters);
  // Removes the character before the cursor and returns the InputChangedMsg
  // command; no change and no command at the start of the text.
  term::Cmd Delete();
  // The cursor one character left or right, scrolling the window at its
  // edges; nothing at the start or end of the text. No message.
  void MoveLeft();
  void MoveRight();

  // The editing keys beyond typing. A word is a run of characters other than
  // the space. Moves send no message; a removal returns the InputChangedMsg
  // command, and no command when there is nothing to remove.
  void MoveHome();             // before the first character
  void MoveEnd();              // after the last character
  void MoveWordLeft();         // to the start of the word before the cursor
  void MoveWordRight();        // to the end of the word after the cursor
  term::Cmd DeleteForward();   // the character under the cursor
  term::Cmd DeleteWordBack();  // from the start of the word before the cursor
  term::Cmd DeleteToStart();   // everything before the cursor
  term::Cmd DeleteToEnd();     // everything from the cursor on

  // Inserts pasted text, as much of it as the limit leaves room for (an
  // insertion that fits is Insert's). `Cut` tells the owner that some was
  // left out; `Cmd` is Insert's command, none when nothing was inserted.
  struct Pasted {
    term::Cmd Cmd;
    bool Cut = false;
  };
  Pasted Paste(std::string_view characters);

  // Resets the window after a change of prompt, text, width or focus: the
  // cursor after the last character, the end of the text visible.
  void initWindow();

  const std::string& Name() const { return name_; }
  const std::string& Prompt() const { return prompt_; }
  int Width() const { return width_; }
  int MaxChars() const { return max_chars_; }
  // Column of the cursor inside the window, in characters.
  int Cursor() const { return cursor_; }
  // Characters before the cursor in the text.
  int Index() const { return index_; }
  // First visible character position, and the end (exclusive) of the
  // visible positions, in the text followed by one space.
  int WindowStart() const { return window_start_; }
  int WindowEnd() const { return window_end_; }

 private:
  void moveEnd();
  void chopLeft();
  void chopRight();
  // The visible characters, joined.
  std::string window() const;
  int windowLength() const;
  int windowWidth() const;
  int shownWidth() const;
  bool cursorAtEnd() const;
  bool indexAtEnd() const;
  // Characters of the text followed by one space.
  int lengthWithSpace() const { return static_cast<int>(chars_.size()) + 1; }
  // With no room for a single column, no text is shown: the window is kept
  // empty at the cursor's position.
  bool noRoom() const { return windowWidth() == 0; }
  void parkWindow();
  // Moves the window so that the cursor stands on one of its characters.
  void keepCursorInWindow();
  void splitText();
  // The cursor to character position `target` (clamped to the text).
  void moveTo(int target);
  // The text replaced, the cursor at character position `index`.
  term::Cmd replaceText(std::string text, int index);
  // Byte offset of character position `position` (the text's size at the end).
  std::size_t byteAt(int position) const;
  bool spaceAt(int position) const;
  int wordStartBefore(int position) const;
  int wordEndAfter(int position) const;
  term::Cmd inputChangedCmd() const;

  std::string name_;
  std::string prompt_;
  std::string text_;
  // Byte offset of every character of text_, so positions in characters map
  // to bytes without decoding the text again.
  std::vector<std::size_t> chars_;
  int width_ = 0;
  int cursor_ = 0;
  int index_ = 0;
  bool focus_ = false;
  int max_chars_ = 0;
  int window_start_ = 0;
  int window_end_ = 0;
};

}  // namespace sorvane::tui::textinput
