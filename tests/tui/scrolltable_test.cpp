/*
 * Checks the generic scrolling table on a two-field Row type. Reload replaces the rows and places
 * the cursor by a direction. The height fixes how many rows the frame shows (height minus 4 with a
 * header), and Index is the frame's start plus the cursor's line in it. Reload, moves and jumps
 * return a command carrying a SelectionChangedMsg with the table's name, whether it is empty and
 * the selected row, or an empty command when the selection does not change. View draws bordered
 * columns, static ones at their given width and dynamic ones sharing what is left.
 */
#include "tui/controls/scrolltable/scrolltable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/width.hpp"
#include "tui/support.hpp"

namespace sorvane::tui::scrolltable {
namespace {

using testing::Lines;
using testing::RunAs;
using testing::StripSGR;

// Defaulted equality lets whole rows be compared with the row a selection message carries.
struct Row {
  int N = 0;
  std::string Name;
  friend bool operator==(const Row&, const Row&) = default;
};

using Selection = msgs::SelectionChangedMsg<Row>;

// The third argument, which marks the header row, is ignored here, so the header is styled like an
// unselected row.
term::Style rowStyle(const Row&, bool selected, bool) {
  return selected ? term::Style().Bold().Underline() : term::Style();
}

// A static number column of width 5 and a dynamic name column.
ScrolltableModel<Row> numbered(bool hide_header = false) {
  return ScrolltableModel<Row>("Rows",
                               {{ColumnModeStatic, 5, "#", rowStyle, [](const Row& r) { return std::to_string(r.N); }},
                                {ColumnModeDynamic, 0, "Name", rowStyle, [](const Row& r) { return r.Name; }}},
                               hide_header);
}

// Numbers start at 1, so the row at index i has N equal to i + 1; the tests check selections that
// way.
std::vector<Row> rows(int count) {
  std::vector<Row> out;
  for (int i = 1; i <= count; ++i) out.push_back({i, "Row " + std::to_string(i)});
  return out;
}

// The frame's first row's index and the cursor.
struct Position {
  int frame_start;
  int cursor;
  friend bool operator==(const Position&, const Position&) = default;
};

// The frame's start is derived as the selected index minus the cursor's line in the frame.
Position position(const ScrolltableModel<Row>& table) { return {table.Index() - table.Cursor(), table.Cursor()}; }

// Lets gtest print a Position when an assertion on one fails.
std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << "{frame_start " << p.frame_start << ", cursor " << p.cursor << "}";
}

// Scrolls a table with a frame of 3 to `p`: down until the frame starts at
// its row, then up to the cursor's line.
void moveTo(ScrolltableModel<Row>& table, Position p) {
  // From the start, frame_start + 2 downs put the cursor on the bottom line of a frame that starts
  // at frame_start. Then 2 − cursor ups move only the cursor. For {4, 1}: six downs give index 6
  // in a frame at 4, and one up gives cursor 1.
  for (int i = 0; i < p.frame_start + 2; ++i) table.MoveDown();
  for (int i = p.cursor; i < 2; ++i) table.MoveUp();
  ASSERT_EQ(position(table), p);
}

// 10 rows in a height of 7: a frame of 3.
ScrolltableModel<Row> tenInAFrameOfThree() {
  ScrolltableModel<Row> table = numbered();
  table.Resize(30, 7);
  // DirectionStart puts the cursor on the first row.
  table.Reload(rows(10), msgs::DirectionStart);
  return table;
}

TEST(ScrolltableTest, EmptyTableDrawsNothingAndDoesNotMove) {
  ScrolltableModel<Row> table = numbered();
  table.Resize(30, 7);
  EXPECT_EQ(table.View(), "");
  EXPECT_TRUE(table.Empty());
  // With no rows the selection is a default Row, and moves return empty commands.
  EXPECT_EQ(table.Selection(), Row{});
  EXPECT_FALSE(table.MoveUp());
  EXPECT_FALSE(table.MoveDown());

  // Reload sends a selection message even with DirectionNone; here it names the table and selects
  // the first row.
  const auto loaded = RunAs<Selection>(table.Reload(rows(2), msgs::DirectionNone));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Name, "Rows");
  EXPECT_FALSE(loaded->Empty);
  EXPECT_EQ(loaded->Selection, rows(2)[0]);

  // Reloading with no rows still sends, marking the table empty and carrying a default Row.
  const auto emptied = RunAs<Selection>(table.Reload({}, msgs::DirectionNone));
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->Empty);
  EXPECT_EQ(emptied->Selection, Row{});
}

TEST(ScrolltableTest, MovesScrollTheFrameAtItsEdges) {
  ScrolltableModel<Row> table = tenInAFrameOfThree();
  struct Step {
    bool down;
    Position want;
    bool sends;
  };
  // The cursor walks down inside the frame to its bottom line, then the frame slides. At index 9 a
  // further down sends nothing, and going up mirrors this.
  const Step steps[] = {
      {true, {0, 1}, true},  {true, {0, 2}, true},  {true, {1, 2}, true},  {true, {2, 2}, true},
      {true, {3, 2}, true},  {true, {4, 2}, true},  {true, {5, 2}, true},  {true, {6, 2}, true},
      {true, {7, 2}, true},  {true, {7, 2}, false}, {false, {7, 1}, true}, {false, {7, 0}, true},
      {false, {6, 0}, true}, {false, {5, 0}, true}, {false, {4, 0}, true}, {false, {3, 0}, true},
      {false, {2, 0}, true}, {false, {1, 0}, true}, {false, {0, 0}, true}, {false, {0, 0}, false},
  };
  int number = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    const term::Cmd cmd = step.down ? table.MoveDown() : table.MoveUp();
    EXPECT_EQ(position(table), step.want);
    ASSERT_EQ(static_cast<bool>(cmd), step.sends);
    if (!cmd) continue;
    const auto sent = RunAs<Selection>(cmd);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Selection.N, table.Index() + 1);
    // The frame keeps three rows throughout and begins at row frame_start + 1.
    EXPECT_EQ(table.Frame().size(), 3u);
    EXPECT_EQ(table.Frame()[0].N, step.want.frame_start + 1);
  }
}

TEST(ScrolltableTest, FrameLargeEnoughForAllRowsNeverScrolls) {
  ScrolltableModel<Row> table = numbered();
  // A height of 14 gives a frame of 10, so all ten rows fit. Nine moves reach the last row, the
  // tenth returns nothing and the frame stays at 0.
  table.Resize(30, 14);
  table.Reload(rows(10), msgs::DirectionStart);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(table.MoveDown());
  EXPECT_FALSE(table.MoveDown());
  EXPECT_EQ(position(table), (Position{0, 9}));
  EXPECT_EQ(table.Frame().size(), 10u);
}

TEST(ScrolltableTest, SelectionMessageTellsTheSelectionWhenTheCommandWasMade) {
  ScrolltableModel<Row> table = tenInAFrameOfThree();
  const term::Cmd first = table.MoveDown();
  table.MoveDown();
  table.Reload(rows(4), msgs::DirectionStart);
  // The command made at index 1 is run only after another move and a reload to 4 rows. It still
  // reports row 2, so the message holds the selection from when the command was made.
  const auto sent = RunAs<Selection>(first);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Selection.N, 2);
}

TEST(ScrolltableTest, ReloadPositionsTheCursor) {
  struct Case {
    std::string name;
    Position before;
    std::vector<Row> rows;
    msgs::Direction move;
    Position want;
  };
  // Rows at indices 3 and 4 trade places, as after moving the row at index 4 up by one.
  std::vector<Row> moved_up = rows(10);
  std::swap(moved_up[3], moved_up[4]);
  const Case cases[] = {
      // One row removed at the end: the frame stays at the end, the cursor
      // on its line, on the new last row.
      {"shrink by one at the end", {7, 2}, rows(9), msgs::DirectionNone, {6, 2}},
      {"shrink by one at the top", {0, 1}, rows(9), msgs::DirectionNone, {0, 1}},
      {"selection gone", {7, 2}, rows(5), msgs::DirectionNone, {0, 0}},
      // Shrunk by more while scrolled: the frame is pulled back inside the
      // rows and keeps the selected row.
      {"shrink by more, selection kept", {5, 1}, rows(7), msgs::DirectionNone, {4, 2}},
      {"row moved up, cursor follows", {3, 1}, moved_up, msgs::DirectionUp, {3, 0}},
      {"row moved up from the top line", {4, 0}, moved_up, msgs::DirectionUp, {3, 0}},
      {"row moved down from the bottom line", {2, 2}, rows(10), msgs::DirectionDown, {3, 2}},
      {"start", {7, 2}, rows(10), msgs::DirectionStart, {0, 0}},
      {"same rows, no move", {4, 1}, rows(10), msgs::DirectionNone, {4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolltableModel<Row> table = tenInAFrameOfThree();
    ASSERT_NO_FATAL_FAILURE(moveTo(table, c.before));
    const auto sent = RunAs<Selection>(table.Reload(c.rows, c.move));
    EXPECT_EQ(position(table), c.want);
    ASSERT_TRUE(sent);
    // The message carries the row now at Index in the new rows.
    EXPECT_EQ(sent->Selection, c.rows[static_cast<std::size_t>(table.Index())]);
    // The frame never reaches past the last new row.
    EXPECT_LE(c.want.frame_start + static_cast<int>(table.Frame().size()), static_cast<int>(c.rows.size()));
  }
}

TEST(ScrolltableTest, ResizeKeepsTheSelectedRow) {
  const struct {
    int height;
    Position want;
  } cases[] = {
      {9, {3, 2}},   // a taller frame still holds the row where it was
      {5, {5, 0}},   // a frame of one row shows it alone
      {14, {0, 5}},  // every row fits
      {4, {0, 0}},   // no room for a row: nothing selected until there is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    ScrolltableModel<Row> table = tenInAFrameOfThree();
    // Five downs from the start select index 5 in a frame at 3.
    for (int i = 0; i < 5; ++i) table.MoveDown();
    ASSERT_EQ(position(table), (Position{3, 2}));
    table.Resize(40, c.height);
    EXPECT_EQ(position(table), c.want);
    EXPECT_EQ(table.Width(), 40);
    EXPECT_EQ(table.Height(), c.height);
  }
}

// The jumps of home/end and page up/down: the frame moves only as far as it
// must, and a jump to where the cursor already is sends nothing.
TEST(ScrolltableTest, JumpsSelectARowAndScrollTheFrameAsLittleAsNeeded) {
  using Jump = term::Cmd (ScrolltableModel<Row>::*)();
  const struct {
    const char* name;
    Position from;
    Jump jump;
    Position want;
  } cases[] = {
      {"first from the middle", {4, 1}, &ScrolltableModel<Row>::MoveFirst, {0, 0}},
      {"last from the start", {0, 0}, &ScrolltableModel<Row>::MoveLast, {7, 2}},
      {"page down in the frame's middle", {2, 1}, &ScrolltableModel<Row>::PageDown, {4, 2}},
      {"page down near the end", {6, 1}, &ScrolltableModel<Row>::PageDown, {7, 2}},
      {"page up", {5, 2}, &ScrolltableModel<Row>::PageUp, {4, 0}},
      {"page up near the start", {1, 1}, &ScrolltableModel<Row>::PageUp, {0, 0}},
      {"first when already there", {0, 0}, &ScrolltableModel<Row>::MoveFirst, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolltableModel<Row> table = tenInAFrameOfThree();
    moveTo(table, c.from);
    const int before = table.Index();
    // Each case calls its jump through a pointer to member function.
    const term::Cmd cmd = (table.*c.jump)();
    EXPECT_EQ(position(table), c.want);
    const auto sent = RunAs<Selection>(cmd);
    // A jump that leaves the index where it was sends nothing.
    EXPECT_EQ(sent.has_value(), table.Index() != before);
    if (sent) {
      EXPECT_EQ(sent->Selection.N, table.Index() + 1);
    }
  }
}

TEST(ScrolltableTest, HeightWithoutRoomForARowShowsNothing) {
  // Heights of 4 or less leave no row in the frame. The table then reports itself empty and
  // selects nothing, even with three rows loaded.
  for (int height : {-3, 0, 4}) {
    SCOPED_TRACE(height);
    ScrolltableModel<Row> table = numbered();
    table.Resize(30, height);
    table.Reload(rows(3), msgs::DirectionNone);
    EXPECT_TRUE(table.Empty());
    EXPECT_TRUE(table.Frame().empty());
    EXPECT_EQ(table.View(), "");
    EXPECT_FALSE(table.MoveDown());
    EXPECT_EQ(table.Selection(), Row{});
  }
}

TEST(ScrolltableTest, ViewDrawsTheFrameWithHeaderAndCursor) {
  ScrolltableModel<Row> table = tenInAFrameOfThree();
  // Three downs select index 3 on the bottom line of a frame at 1, which shows rows 2 to 4.
  table.MoveDown();
  table.MoveDown();
  table.MoveDown();
  const std::string view = table.View();
  // The static column takes its 5 columns, and the dynamic one gets 30 − 5 − 1 = 24 after the
  // separator.
  EXPECT_EQ(Lines(StripSGR(view)), (std::vector<std::string>{
                                       "─────┬────────────────────────",
                                       " #   │ Name                   ",
                                       "─────┼────────────────────────",
                                       " 2   │ Row 2                  ",
                                       " 3   │ Row 3                  ",
                                       " 4   │ Row 4                  ",
                                       "─────┴────────────────────────",
                                   }));
  // The selected row, the last of the frame, is bold and underlined; the
  // borders are in colour 6.
  const std::vector<std::string> lines = Lines(view);
  EXPECT_NE(lines[5].find("\x1b[1m\x1b[4mRow 4\x1b[0m"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[4].find("\x1b[1m"), std::string::npos) << lines[4];
  // The top border begins with colour 6.
  EXPECT_EQ(lines[0].rfind("\x1b[36m", 0), 0u) << lines[0];
}

TEST(ScrolltableTest, HiddenHeaderDrawsNoHeaderRow) {
  ScrolltableModel<Row> table = numbered(true);
  table.Resize(30, 7);
  table.Reload(rows(10), msgs::DirectionStart);
  // Without the header and its separator the view is 5 lines at height 7, and the frame still
  // holds three rows.
  EXPECT_EQ(Lines(StripSGR(table.View())), (std::vector<std::string>{
                                               "─────┬────────────────────────",
                                               " 1   │ Row 1                  ",
                                               " 2   │ Row 2                  ",
                                               " 3   │ Row 3                  ",
                                               "─────┴────────────────────────",
                                           }));
}

TEST(ScrolltableTest, StyleFunctionSeesHeaderAndSelectedRows) {
  struct Call {
    int n;
    bool selected;
    bool header;
  };
  auto calls = std::make_shared<std::vector<Call>>();
  auto record = [calls](const Row& row, bool selected, bool header) {
    calls->push_back({row.N, selected, header});
    return term::Style();
  };
  ScrolltableModel<Row> table("Rows", {{ColumnModeDynamic, 0, "Name", record, [](const Row& r) { return r.Name; }}},
                              false);
  table.Resize(20, 6);
  table.Reload(rows(2), msgs::DirectionStart);
  table.MoveDown();
  table.View();
  // With one column there is one call for the header, which gets a default Row, and one per frame
  // row. Only the second row, selected after the move, is flagged.
  ASSERT_EQ(calls->size(), 3u);
  EXPECT_TRUE((*calls)[0].header);
  EXPECT_FALSE((*calls)[0].selected);
  EXPECT_EQ((*calls)[0].n, 0);
  EXPECT_FALSE((*calls)[1].selected);
  EXPECT_TRUE((*calls)[2].selected);
  EXPECT_EQ((*calls)[2].n, 2);
}

TEST(ScrolltableTest, DynamicColumnsShareTheWidthAndCutTheirText) {
  const std::string long_text(40, 'x');
  const std::string fits(29, 'y');
  auto plain = [](const Row&, bool, bool) { return term::Style(); };
  auto name = [](const Row& r) { return r.Name; };
  ScrolltableModel<Row> table("Rows",
                              {{ColumnModeStatic, 4, "#", plain, [](const Row& r) { return std::to_string(r.N); }},
                               {ColumnModeDynamic, 0, "A", plain, name},
                               {ColumnModeDynamic, 0, "B", plain, name},
                               {ColumnModeDynamic, 0, "C", plain, name}},
                              false);
  table.Resize(100, 5);
  table.Reload({{1, long_text}}, msgs::DirectionStart);
  std::vector<std::string> lines = Lines(StripSGR(table.View()));
  ASSERT_EQ(lines.size(), 5u);
  // Width (100 − 4 − 4 + 1) / 3 = 31 per dynamic column, text cut to 29.
  const std::string cut = " " + std::string(28, 'x') + "… ";
  EXPECT_EQ(lines[3], " 1  │" + cut + "│" + cut + "│" + cut);
  // 4 static columns, 3 separators and 3 × 31 dynamic columns make every line exactly 100 display
  // columns.
  for (const std::string& line : lines) EXPECT_EQ(term::Width(line), 100) << line;

  table.Reload({{1, fits}}, msgs::DirectionStart);
  lines = Lines(StripSGR(table.View()));
  // A 29-character text fits whole, followed by its space and the separator.
  EXPECT_NE(lines[3].find(" " + fits + " │"), std::string::npos) << lines[3];
}

TEST(ScrolltableTest, CopiesShareRowsButChangeApart) {
  ScrolltableModel<Row> table = tenInAFrameOfThree();
  ScrolltableModel<Row> copy = table;
  // A copy starts out sharing the original's row storage.
  EXPECT_EQ(copy.Data().data(), table.Data().data());
  copy.Reload(rows(2), msgs::DirectionStart);
  copy.MoveDown();
  // Reloading and moving the copy leaves the original's ten rows and its position as they were.
  EXPECT_EQ(table.Data().size(), 10u);
  EXPECT_EQ(position(table), (Position{0, 0}));
  EXPECT_EQ(copy.Selection().N, 2);
}

}  // namespace
}  // namespace sorvane::tui::scrolltable
