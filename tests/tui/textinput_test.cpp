/*
 * Tests the single-line text field: editing, the character limit, and the scrolling window that
 * shows part of a long text. Most tests build a field with fiveColumns and check Text, Index
 * (cursor position in characters), Cursor (column inside the window) and the shown slice through
 * the visible helper. The closing test applies random edits to the field and to a plain vector of
 * characters side by side. After every step it requires the two to agree and the window arithmetic
 * to hold. Resize, SetPrompt, Focus and SetText all leave the cursor at the end of the text, and
 * the reference model copies that behaviour.
 */
#include "tui/controls/textinput/textinput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "term/width.hpp"
#include "tui/msgs/msgs.hpp"
#include "tui/support.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::textinput {
namespace {

using testing::RunAs;
using testing::StripSGR;

// The characters of the text followed by one space from WindowStart up to
// WindowEnd, as the field shows them.
std::vector<std::string> visible(const TextInputModel& field) {
  // The extra " " is the cell the cursor occupies after the last character, so a cursor at the end
  // still has a place in the window.
  std::vector<std::string> all;
  for (auto c : utils::Chars(field.Text())) all.emplace_back(c);
  all.emplace_back(" ");
  // An empty text always shows just the cursor cell, whatever the window bounds say.
  if (field.Text().empty()) return {" "};
  // WindowEnd may run past the text plus cursor cell, so it is clamped to the list's size.
  const int end = std::min(static_cast<int>(all.size()), field.WindowEnd());
  if (field.WindowStart() >= end) return {};
  return {all.begin() + field.WindowStart(), all.begin() + end};
}

// Where the word moves and ctrl+w go in a list of characters: a word is a run
// of characters other than the space.
int wordStart(const std::vector<std::string>& chars, int at) {
  while (at > 0 && chars[static_cast<std::size_t>(at - 1)] == " ") --at;
  while (at > 0 && chars[static_cast<std::size_t>(at - 1)] != " ") --at;
  return at;
}
// The mirror of wordStart: skips spaces forward, then the word, so "alpha  beta" from 0 stops at
// 5, the end of "alpha".
int wordEnd(const std::vector<std::string>& chars, int at) {
  const int n = static_cast<int>(chars.size());
  while (at < n && chars[static_cast<std::size_t>(at)] == " ") ++at;
  while (at < n && chars[static_cast<std::size_t>(at)] != " ") ++at;
  return at;
}

std::string joined(const std::vector<std::string>& chars) {
  std::string out;
  for (const std::string& c : chars) out += c;
  return out;
}

// A focused field whose window is 5 columns wide (no prompt).
TextInputModel fiveColumns(std::string text) {
  // Resize(9) gives a line Width of 7, as the seven-column view " efgh  " shows. The window is
  // that width less the prompt and two padding columns: 7 − 0 − 2 = 5.
  TextInputModel field("Field");
  field.Resize(9);
  field.SetText(std::move(text));
  // A limit of 0 means no character limit.
  field.Focus(0);
  return field;
}

TEST(TextInputTest, EmptyFocusedFieldShowsThePromptAndAHighlightedSpace) {
  TextInputModel field("Field");
  field.Resize(22);
  field.SetPrompt("Name: ");
  // Focus takes the character limit; here at most 10 characters may be typed.
  field.Focus(10);
  const std::string view = field.View();
  EXPECT_EQ(StripSGR(view), " Name:              ");
  // The prompt is bold in the terminal's own colour: red is for errors.
  EXPECT_NE(view.find("\x1b[1mName: \x1b[0m\x1b[7m \x1b[0m"), std::string::npos) << view;

  // Blur removes the highlighted cursor cell and also resets the limit to 0.
  field.Blur();
  EXPECT_EQ(field.View().find("\x1b[7m"), std::string::npos);
  EXPECT_EQ(field.MaxChars(), 0);
}

TEST(TextInputTest, CharacterLimitRefusesTheWholeInsertion) {
  TextInputModel field("Field");
  field.Resize(40);
  field.SetText(std::string(2048, 'a'));
  // With the text already at 2048 characters and a limit of 2048, one more character is refused
  // and the text stays as it was.
  field.Focus(2048);
  EXPECT_FALSE(field.Insert("b"));
  EXPECT_EQ(field.Text(), std::string(2048, 'a'));

  field.Focus(0);
  EXPECT_TRUE(field.Insert("b"));
  EXPECT_EQ(field.Text().size(), 2049u);

  // The limit counts characters, and a paste that does not fit is refused
  // whole.
  field.SetText("日本");
  // The limit is 4 characters, even though "日本" is already 6 bytes. "abc" would make 5 characters
  // and is refused in full, while "語の" brings the count to exactly 4.
  field.Focus(4);
  EXPECT_FALSE(field.Insert("abc"));
  EXPECT_EQ(field.Text(), "日本");
  EXPECT_TRUE(field.Insert("語の"));
  EXPECT_EQ(field.Text(), "日本語の");
}

TEST(TextInputTest, EveryChangeSendsTheFieldsName) {
  TextInputModel field("BooksFooterInput");
  field.Resize(20);
  field.Focus(0);
  // A key without characters still announces a change.
  for (const term::Cmd& cmd : {field.Insert(""), field.Insert("x"), field.Delete()}) {
    const auto sent = RunAs<msgs::InputChangedMsg>(cmd);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Name, "BooksFooterInput");
  }
}

TEST(TextInputTest, DeleteAtTheStartOrOnAnEmptyTextDoesNothing) {
  TextInputModel field = fiveColumns("abc");
  // Three moves from the end of "abc" bring the cursor to index 0, where there is nothing behind
  // it to delete.
  for (int i = 0; i < 3; ++i) field.MoveLeft();
  EXPECT_FALSE(field.Delete());
  EXPECT_EQ(field.Text(), "abc");

  field.SetText("");
  EXPECT_FALSE(field.Delete());
  EXPECT_EQ(field.Index(), 0);
}

TEST(TextInputTest, DeleteRemovesTheCharacterBeforeTheCursor) {
  TextInputModel field = fiveColumns("abcdefgh");
  field.MoveLeft();
  field.MoveLeft();
  // Index 6 is on 'g' with the window starting at 4. Deleting 'f' brings Index to 5 and the window
  // start to 3, so the cursor stays at column 5 − 3 = 2.
  EXPECT_TRUE(field.Delete());
  EXPECT_EQ(field.Text(), "abcdegh");
  EXPECT_EQ(field.Index(), 5);
  // The window moved left with the text: the cursor keeps its column.
  EXPECT_EQ(field.Cursor(), 2);
  EXPECT_EQ(joined(visible(field)), "degh ");
}

TEST(TextInputTest, LongTextShowsItsEndAndTypingScrollsTheWindow) {
  TextInputModel field = fiveColumns("abcdefgh");
  EXPECT_EQ(joined(visible(field)), "efgh ");
  EXPECT_EQ(field.Cursor(), 4);
  EXPECT_EQ(field.Index(), 8);
  // The window "efgh " sits between one leading and one trailing padding column.
  EXPECT_EQ(StripSGR(field.View()), " efgh  ");
  // At the end, each typed character moves the window one to the right, so the cursor stays in the
  // last column (4).
  for (const std::string typed : {"i", "j", "k"}) {
    SCOPED_TRACE(typed);
    const int start = field.WindowStart();
    field.Insert(typed);
    EXPECT_EQ(field.WindowStart(), start + 1);
    EXPECT_EQ(field.Cursor(), 4);
    EXPECT_EQ(field.Index(), static_cast<int>(field.Text().size()));
  }
  EXPECT_EQ(joined(visible(field)), "hijk ");
}

TEST(TextInputTest, MovesScrollAtTheWindowsEdgesAndStopAtTheTextsEnds) {
  TextInputModel field = fiveColumns("abcdefgh");
  struct Step {
    char move;
    int index, cursor;
    std::string window;
  };
  // Moving left, the cursor column drops to 0 and then the window scrolls. Moving right, it climbs
  // to 4 and then scrolls. Moves past either end change nothing.
  const Step steps[] = {
      {'R', 8, 4, "efgh "}, {'L', 7, 3, "efgh "}, {'L', 6, 2, "efgh "}, {'L', 5, 1, "efgh "}, {'L', 4, 0, "efgh "},
      {'L', 3, 0, "defgh"}, {'L', 2, 0, "cdefg"}, {'L', 1, 0, "bcdef"}, {'L', 0, 0, "abcde"}, {'L', 0, 0, "abcde"},
      {'R', 1, 1, "abcde"}, {'R', 2, 2, "abcde"}, {'R', 3, 3, "abcde"}, {'R', 4, 4, "abcde"}, {'R', 5, 4, "bcdef"},
      {'R', 6, 4, "cdefg"}, {'R', 7, 4, "defgh"}, {'R', 8, 4, "efgh "}, {'R', 8, 4, "efgh "},
  };
  int number = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    step.move == 'L' ? field.MoveLeft() : field.MoveRight();
    EXPECT_EQ(field.Index(), step.index);
    EXPECT_EQ(field.Cursor(), step.cursor);
    EXPECT_EQ(joined(visible(field)), step.window);
  }
}

TEST(TextInputTest, TypingInTheMiddleKeepsTheCursorInsideTheWindow) {
  TextInputModel field = fiveColumns("abcdefgh");
  field.MoveLeft();
  field.MoveLeft();
  // The cursor starts at index 6, in column 2 of the window "efgh ". After typing three characters
  // it is at index 9, on 'g', and the window must still include that character.
  field.Insert("XYZ");
  EXPECT_EQ(field.Text(), "abcdefXYZgh");
  EXPECT_EQ(field.Index(), 9);
  ASSERT_LT(field.Cursor(), static_cast<int>(visible(field).size()));
  EXPECT_EQ(visible(field)[static_cast<std::size_t>(field.Cursor())], "g");
}

TEST(TextInputTest, FieldWithoutRoomShowsThePromptAndStillEdits) {
  TextInputModel narrow("Field");
  narrow.Resize(9);
  // The window width is 7 − 7 − 2 = −2, so the field has no room for text, yet edits still apply.
  narrow.SetPrompt("Query: ");
  narrow.SetText("abc");
  narrow.Focus(0);
  // "abc" → "abcd" (index 4). Moving left puts the cursor at 3, the delete removes 'c' (index 2),
  // and moving right brings it to 3 at the end of "abd".
  narrow.Insert("d");
  narrow.MoveLeft();
  narrow.Delete();
  narrow.MoveRight();
  EXPECT_EQ(narrow.Text(), "abd");
  EXPECT_EQ(narrow.Index(), 3);
  // With no room, only the prompt is drawn, shortened to fit the seven columns.
  EXPECT_EQ(StripSGR(narrow.View()), " Query ");

  // A field that was never sized.
  TextInputModel unsized("Field");
  unsized.SetText("");
  unsized.Focus(0);
  // A field that was never resized still edits: "a" then a move to index 0 then "b" gives "ba"
  // with the cursor at 1.
  unsized.Insert("a");
  unsized.MoveLeft();
  unsized.Insert("b");
  EXPECT_EQ(unsized.Text(), "ba");
  EXPECT_EQ(unsized.Index(), 1);
}

// The editing keys beyond typing, each from a cursor at the end or at the
// start of the same text.
TEST(TextInputTest, EditingKeysMoveAndDeleteByCharacterWordAndLine) {
  using Edit = std::function<void(TextInputModel&)>;
  // The text is 17 characters, with "ä" counted as one. A word is a run of non-spaces, as in
  // wordStart and wordEnd. So ctrl+w from 17 removes "gämma", and a second ctrl+w removes "beta "
  // back to 7.
  const struct {
    const char* name;
    bool from_start;
    Edit edit;
    std::string text;
    int index;
  } cases[] = {
      {"ctrl+w", false, [](TextInputModel& f) { f.DeleteWordBack(); }, "alpha  beta ", 12},
      {"ctrl+w twice", false, [](TextInputModel& f) { f.DeleteWordBack(), f.DeleteWordBack(); }, "alpha  ", 7},
      {"ctrl+u", false, [](TextInputModel& f) { f.DeleteToStart(); }, "", 0},
      {"ctrl+k at the end", false, [](TextInputModel& f) { f.DeleteToEnd(); }, "alpha  beta gämma", 17},
      {"home, ctrl+k", false, [](TextInputModel& f) { f.MoveHome(), f.DeleteToEnd(); }, "", 0},
      {"delete at the start", true, [](TextInputModel& f) { f.DeleteForward(); }, "lpha  beta gämma", 0},
      {"delete at the end", false, [](TextInputModel& f) { f.DeleteForward(); }, "alpha  beta gämma", 17},
      {"alt+b", false, [](TextInputModel& f) { f.MoveWordLeft(); }, "alpha  beta gämma", 12},
      {"alt+b twice", false, [](TextInputModel& f) { f.MoveWordLeft(), f.MoveWordLeft(); }, "alpha  beta gämma", 7},
      {"alt+f", true, [](TextInputModel& f) { f.MoveWordRight(); }, "alpha  beta gämma", 5},
      {"alt+f twice", true, [](TextInputModel& f) { f.MoveWordRight(), f.MoveWordRight(); }, "alpha  beta gämma", 11},
      {"alt+f, ctrl+u", true, [](TextInputModel& f) { f.MoveWordRight(), f.DeleteToStart(); }, "  beta gämma", 0},
      {"alt+b, ctrl+k", false, [](TextInputModel& f) { f.MoveWordLeft(), f.DeleteToEnd(); }, "alpha  beta ", 12},
      {"end from the start", true, [](TextInputModel& f) { f.MoveEnd(); }, "alpha  beta gämma", 17},
  };
  // Each case starts from a fresh field, so no edit carries over to the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextInputModel field = fiveColumns("alpha  beta gämma");
    if (c.from_start) field.MoveHome();
    ASSERT_EQ(field.Index(), c.from_start ? 0 : 17);
    c.edit(field);
    EXPECT_EQ(field.Text(), c.text);
    EXPECT_EQ(field.Index(), c.index);
  }
}

// A paste longer than the room left keeps what fits and says it was cut.
TEST(TextInputTest, PasteOverTheLimitInsertsUpToIt) {
  TextInputModel field = fiveColumns("ab");
  // The limit of 6 leaves room for 4 more characters after "ab".
  field.Focus(6);
  // Only "cdéf" fits, so Cut is set and the field still announces the change.
  auto pasted = field.Paste("cdéfgh");
  EXPECT_TRUE(pasted.Cut);
  EXPECT_TRUE(RunAs<msgs::InputChangedMsg>(pasted.Cmd).has_value());
  EXPECT_EQ(field.Text(), "abcdéf");
  // With no room left, the paste is cut to nothing, so there is no change and no command.
  pasted = field.Paste("x");
  EXPECT_TRUE(pasted.Cut);
  EXPECT_FALSE(pasted.Cmd);
  EXPECT_EQ(field.Text(), "abcdéf");
  field.Focus(0);
  // With the limit removed, the whole paste goes in and Cut stays false.
  EXPECT_FALSE(field.Paste("no limit").Cut);
  EXPECT_EQ(field.Text(), "abcdéfno limit");
}

// A stored name being edited may hold control characters: they show as
// U+FFFD and take one column, and the text itself is kept as it is.
TEST(TextInputTest, ControlCharactersInTheTextShowAsReplacementCharacters) {
  TextInputModel field("Field");
  field.Resize(30);
  field.SetPrompt("Name: ");
  field.SetText("a\x1b]0;X\a\nb");
  field.Focus(0);
  EXPECT_EQ(field.Text(), "a\x1b]0;X\a\nb");
  const std::string view = field.View();
  EXPECT_EQ(view.find('\x07'), std::string::npos);
  EXPECT_EQ(view.find('\n'), std::string::npos);
  // ESC, BEL and the newline each become one U+FFFD. The printable rest of the escape sequence,
  // "]0;X", is shown as plain text.
  EXPECT_EQ(StripSGR(view), " Name: a\uFFFD]0;X\uFFFD\uFFFDb            ");
}

// Random edits against a plain list of characters: the text and the index
// follow the list, and whenever the field has room the cursor stands on a
// visible character, the window fits, and the line is exactly as wide as the
// field.
TEST(TextInputTest, RandomEditsKeepTextIndexAndWindowConsistent) {
  const std::vector<std::string> alphabet = {"a", "b", "é", "日", "🙂", "x", " "};
  const std::vector<std::string> prompts = {"", "P: ", "日本: "};
  // A fixed seed makes each run repeat exactly, so a failure can be reproduced from its trace.
  std::mt19937 random(20240611);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TextInputModel field("Field");
    std::vector<std::string> model;
    int index = 0;
    int max_chars = 0;
    auto toEnd = [&] { index = static_cast<int>(model.size()); };
    for (int step = 0; step < 120; ++step) {
      // Op 3 only replaces the text one time in four; otherwise it falls through to the insert
      // branch along with ops 4 and 5.
      const int op = pick(18);
      // The trace captures the field state before the op, so a failing assertion shows where the
      // step began.
      std::string trace = "step " + std::to_string(step) + " op " + std::to_string(op) + " before: w" +
                          std::to_string(field.Width()) + " p'" + field.Prompt() + "' t'" + field.Text() + "' i" +
                          std::to_string(field.Index()) + " c" + std::to_string(field.Cursor()) + " ws" +
                          std::to_string(field.WindowStart()) + " we" + std::to_string(field.WindowEnd());
      if (op == 0) {
        const int width = pick(16);
        trace += " resize " + std::to_string(width);
        field.Resize(width);
        // The field puts the cursor at the end after a resize, and the reference index follows it.
        toEnd();
      } else if (op == 1) {
        field.SetPrompt(prompts[static_cast<std::size_t>(pick(3))]);
        toEnd();
      } else if (op == 2) {
        max_chars = std::vector<int>{0, 4, 9}[static_cast<std::size_t>(pick(3))];
        field.Focus(max_chars);
        toEnd();
      } else if (op == 3 && pick(4) == 0) {
        std::string text;
        model.clear();
        for (int i = pick(12); i > 0; --i) {
          model.push_back(alphabet[static_cast<std::size_t>(pick(7))]);
          text += model.back();
        }
        field.SetText(text);
        toEnd();
      } else if (op <= 5) {
        std::vector<std::string> inserted;
        for (int i = pick(4); i > 0; --i) inserted.push_back(alphabet[static_cast<std::size_t>(pick(7))]);
        const std::vector<std::string> shown = visible(field);
        // The cursor is on the last shown cell. After an insertion from there, the test expects
        // the index to be at the end of the text.
        const bool at_edge = static_cast<int>(shown.size()) == field.Cursor() + 1;
        // An insertion that would push the count past the limit is refused whole. An empty
        // insertion also counts as refused when the text is already over the limit.
        const bool refused = max_chars > 0 && static_cast<int>(model.size() + inserted.size()) > max_chars;
        trace += " insert " + joined(inserted);
        EXPECT_EQ(static_cast<bool>(field.Insert(joined(inserted))), !refused) << trace;
        if (!refused) {
          model.insert(model.begin() + index, inserted.begin(), inserted.end());
          index += static_cast<int>(inserted.size());
          if (at_edge) toEnd();
        }
      } else if (op == 6) {
        const bool changes = index > 0;
        EXPECT_EQ(static_cast<bool>(field.Delete()), changes) << trace;
        if (changes) model.erase(model.begin() + --index);
      } else if (op <= 8) {
        field.MoveLeft();
        index = std::max(index - 1, 0);
      } else if (op == 9) {
        field.MoveRight();
        index = std::min(index + 1, static_cast<int>(model.size()));
      } else if (op == 10) {
        field.MoveHome();
        index = 0;
      } else if (op == 11) {
        field.MoveEnd();
        toEnd();
      } else if (op == 12) {
        const bool changes = index < static_cast<int>(model.size());
        EXPECT_EQ(static_cast<bool>(field.DeleteForward()), changes) << trace;
        if (changes) model.erase(model.begin() + index);
      } else if (op == 13) {
        const int start = wordStart(model, index);
        EXPECT_EQ(static_cast<bool>(field.DeleteWordBack()), start < index) << trace;
        // When start equals index, the erase removes nothing, which matches the field returning no
        // command.
        model.erase(model.begin() + start, model.begin() + index);
        index = start;
      } else if (op == 14) {
        EXPECT_EQ(static_cast<bool>(field.DeleteToStart()), index > 0) << trace;
        model.erase(model.begin(), model.begin() + index);
        index = 0;
      } else if (op == 15) {
        EXPECT_EQ(static_cast<bool>(field.DeleteToEnd()), index < static_cast<int>(model.size())) << trace;
        model.erase(model.begin() + index, model.end());
      } else if (op == 16) {
        if (pick(2) == 0) {
          field.MoveWordLeft();
          index = wordStart(model, index);
        } else {
          field.MoveWordRight();
          index = wordEnd(model, index);
        }
      } else {
        std::vector<std::string> pasted;
        for (int i = pick(6); i > 0; --i) pasted.push_back(alphabet[static_cast<std::size_t>(pick(7))]);
        const std::vector<std::string> shown = visible(field);
        const bool at_edge = static_cast<int>(shown.size()) == field.Cursor() + 1;
        // 1 << 20 serves as no limit when max_chars is 0. A lowered limit can leave room negative;
        // for example, limit 4 with 6 characters gives −2.
        const int room = max_chars > 0 ? max_chars - static_cast<int>(model.size()) : 1 << 20;
        // Clamped at 0, so a negative room keeps nothing rather than giving a negative count.
        const int kept = std::max(0, std::min(room, static_cast<int>(pasted.size())));
        trace += " paste " + joined(pasted);
        const auto result = field.Paste(joined(pasted));
        EXPECT_EQ(result.Cut, kept < static_cast<int>(pasted.size())) << trace;
        // An empty paste is an empty insertion, refused over the limit.
        const bool inserts =
            kept > 0 || (pasted.empty() && (max_chars == 0 || static_cast<int>(model.size()) <= max_chars));
        EXPECT_EQ(static_cast<bool>(result.Cmd), inserts) << trace;
        if (inserts) {
          model.insert(model.begin() + index, pasted.begin(), pasted.begin() + kept);
          index += kept;
          if (at_edge) toEnd();
        }
      }

      ASSERT_EQ(field.Text(), joined(model)) << trace;
      ASSERT_EQ(field.Index(), index) << trace;
      // The window is Width less the prompt's columns and the two padding columns. When it has no
      // room, only text and index are checked.
      const int window_width = field.Width() - term::Width(field.Prompt()) - 2;
      if (window_width <= 0) continue;
      const std::vector<std::string> shown = visible(field);
      ASSERT_GE(field.Cursor(), 0) << trace;
      ASSERT_LT(field.Cursor(), static_cast<int>(shown.size())) << trace;
      if (!model.empty()) {
        // Cursor plus WindowStart gives the index, for example 4 + 4 = 8 for "abcdefgh" at the
        // end. An empty text is exempt, since its window is the lone cursor cell.
        ASSERT_EQ(field.WindowStart() + field.Cursor(), index) << trace;
      }
      // A single shown cell is exempt from the width bound.
      if (shown.size() > 1) {
        ASSERT_LE(term::Width(joined(shown)), window_width) << trace;
      }
      // The drawn line must always be exactly Width columns, including when the window has no
      // room.
      ASSERT_EQ(term::Width(StripSGR(field.View())), field.Width()) << trace;
    }
  }
}

}  // namespace
}  // namespace sorvane::tui::textinput
