/*
 * Tests the root model that switches between a books view and an error view, using a fake books
 * view that records every message it receives. Each step passes one message through
 * RootModel::Update via the local update helper, then checks the active view, the fake's record,
 * and what the returned command yields when run. An ErrorMsg only returns a batch whose second
 * command produces a ViewMsg. The active view changes only once that ViewMsg is fed back in, so
 * the switch takes two updates.
 */
#include "tui/shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/support.hpp"

namespace sorvane::tui {
namespace {

using testing::Lines;
using testing::RunAs;
using testing::RunCmd;
using testing::StripSGR;

// A books view that writes down what reaches it and answers every message
// with a command whose result is the text "books".
class FakeBooks {
 public:
  term::Cmd Init() const {
    return [] { return term::Msg(std::string("books init")); };
  }
  // Returns a changed copy rather than mutating this one, so the root must keep the returned model
  // for the record in seen to persist.
  std::pair<FakeBooks, term::Cmd> Update(const term::Msg& msg) const {
    FakeBooks next = *this;
    next.seen.push_back(describe(msg));
    return {next, [] { return term::Msg(std::string("books")); }};
  }
  std::string View() const { return "books view\n"; }

  std::vector<std::string> seen;

 private:
  // The any_cast checks are tried in order, and a message of any other type is recorded as
  // "other".
  static std::string describe(const term::Msg& msg) {
    if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return "key " + key->Key;
    if (std::any_cast<term::WindowSizeMsg>(&msg)) return "size";
    if (std::any_cast<msgs::ErrorMsg>(&msg)) return "error";
    if (std::any_cast<msgs::ViewMsg>(&msg)) return "view";
    return "other";
  }
};

using Root = RootModel<FakeBooks>;

// Drops the command unless the caller asks for it, so callers that only need the next model can
// pass just the message.
Root update(const Root& root, const term::Msg& msg, term::Cmd* cmd = nullptr) {
  auto [next, out] = root.Update(msg);
  if (cmd != nullptr) *cmd = std::move(out);
  return next;
}

// Gives "" both when there is no command and when its result is not a string, so a test cannot
// tell those two cases apart.
std::string text(const term::Cmd& cmd) {
  const auto result = RunAs<std::string>(cmd);
  return result ? *result : "";
}

TEST(ShellTest, InitRunsTheBooksViewsFirstCommand) { EXPECT_EQ(text(Root(FakeBooks{}).Init()), "books init"); }

TEST(ShellTest, ErrorSwitchesViewsAndKeysThenGoToTheErrorViewOnly) {
  Root root{FakeBooks{}};
  EXPECT_EQ(root.ActiveView(), msgs::ViewBooks);
  term::Cmd cmd;
  root = update(root, term::KeyMsg{"down", ""}, &cmd);
  EXPECT_EQ(root.BooksView().seen, std::vector<std::string>{"key down"});
  EXPECT_EQ(text(cmd), "books");
  EXPECT_EQ(root.View(), "books view\n");

  // Both views see the error, books first; the error view's command brings
  // the switch.
  root = update(root, msgs::ErrorMsg{errors::Error::New("disk full")}, &cmd);
  // The error alone does not switch views: the books view stays active until the ViewMsg from the
  // batch is applied.
  EXPECT_EQ(root.ActiveView(), msgs::ViewBooks);
  const auto batch = RunAs<term::BatchMsg>(cmd);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->Cmds.size(), 2u);
  EXPECT_EQ(text(batch->Cmds[0]), "books");
  const term::Msg switched = RunCmd(batch->Cmds[1]);
  ASSERT_TRUE(std::any_cast<msgs::ViewMsg>(&switched));

  root = update(root, switched);
  EXPECT_EQ(root.ActiveView(), msgs::ViewError);
  EXPECT_EQ(Lines(StripSGR(root.View())).front(), "Error: disk full");

  // Once the error view is active, arrow keys yield no command and never reach the books view.
  root = update(root, term::KeyMsg{"down", ""}, &cmd);
  EXPECT_FALSE(cmd);
  root = update(root, term::KeyMsg{"q", "q"}, &cmd);
  EXPECT_TRUE(RunAs<term::QuitMsg>(cmd));
  // "view" is the ViewMsg fed back at the switch; the keys sent after it are missing, which shows
  // they went only to the error view.
  EXPECT_EQ(root.BooksView().seen, (std::vector<std::string>{"key down", "error", "view"}));

  // Sizes still reach both views.
  root = update(root, term::WindowSizeMsg{12, 5}, &cmd);
  EXPECT_EQ(root.BooksView().seen.back(), "size");
  EXPECT_EQ(root.ErrorView().Width(), 12);
  // At width 12 the error text and the help wrap onto separate lines, each padded to exactly 12
  // columns.
  EXPECT_EQ(StripSGR(root.View()), "Error: disk \nfull        \n\nesc: back to\nthe listing \n· q: quit   ");

  // "esc" goes back to the books view, which gets keys again.
  root = update(root, term::KeyMsg{"esc", ""}, &cmd);
  const term::Msg back = RunCmd(cmd);
  ASSERT_TRUE(std::any_cast<msgs::ViewMsg>(&back));
  root = update(root, back);
  EXPECT_EQ(root.ActiveView(), msgs::ViewBooks);
  root = update(root, term::KeyMsg{"up", ""}, &cmd);
  EXPECT_EQ(root.BooksView().seen.back(), "key up");
}

TEST(ShellTest, UnknownViewDrawsBothAndTakesNoKeys) {
  // 7 matches neither ViewBooks nor ViewError, so the view draws both parts and keys go to
  // neither.
  Root root(FakeBooks{}, errorview::Model{}, 7);
  EXPECT_EQ(Lines(StripSGR(root.View())).at(1), "Error: ");
  term::Cmd cmd;
  root = update(root, term::KeyMsg{"q", "q"}, &cmd);
  EXPECT_FALSE(cmd);
  EXPECT_TRUE(root.BooksView().seen.empty());
}

}  // namespace
}  // namespace sorvane::tui
