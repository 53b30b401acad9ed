/*
 * Tests the typeahead control: a text input above a table of choices, filled by queries passed in
 * through StartTypeaheadPayload. StartTypeahead and LoadItemsCmd return a command that runs a
 * query and yields a DataMsg for the table, or an ErrorMsg. The owner runs that command and passes
 * the result back through Loaded, which the load helper imitates. Loaded accepts only the newest
 * answer for this table while the typeahead is open. Every accepted load selects the first choice
 * again.
 */
#include "tui/controls/typeahead/typeahead.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/support.hpp"

namespace sorvane::tui::typeahead {
namespace {

using testing::Lines;
using testing::RunAs;
using testing::StripSGR;

using Items = std::vector<TypeaheadItem>;
using Data = msgs::DataMsg<TypeaheadItem>;

// Queries that answer with fixed items and write down each call.
struct Queries {
  Items items;
  // Held by shared_ptr so the query lambdas copied into the payload write to the same log the test
  // reads.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

  StartTypeaheadPayload payload(std::string text, int min_filter_chars = 0, bool include_input = false) const {
    return {
        .UnfilteredQuery = [items = items, calls = calls]() -> errors::Result<Items> {
          calls->push_back("unfiltered");
          return items;
        },
        .FilteredQuery = [items = items, calls = calls](const std::string& t) -> errors::Result<Items> {
          calls->push_back("filtered " + t);
          return items;
        },
        .MinFilterChars = min_filter_chars,
        .IncludeInput = include_input,
        .Prompt = "Tag: ",
        .Text = std::move(text),
        .MaxChars = 24,
    };
  }
};

TypeaheadModel opened() {
  TypeaheadModel typeahead = TypeaheadModel::InitialModel("BooksTypeahead");
  // Resize(30, 7) leaves the input 28 columns wide, which the view test relies on.
  typeahead.Resize(30, 7);
  return typeahead;
}

// Runs a load and applies its answer, as the owner does.
void load(TypeaheadModel& typeahead, const term::Cmd& cmd) {
  // The ASSERT returns only from this void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test too.
  const auto data = RunAs<Data>(cmd);
  ASSERT_TRUE(data);
  typeahead.Loaded(*data);
}

TEST(TypeaheadTest, NamesFollowTheControlsName) {
  const TypeaheadModel typeahead = TypeaheadModel::InitialModel("BooksTypeahead");
  EXPECT_EQ(typeahead.InputName(), "BooksTypeaheadInput");
  EXPECT_EQ(typeahead.TableName(), "BooksTypeaheadTable");
  EXPECT_FALSE(typeahead.TypeaheadMode());
}

TEST(TypeaheadTest, ShortTextsUseTheUnfilteredQueryCountingCharacters) {
  struct Case {
    std::string text;
    std::string call;
  };
  // With a minimum of 3, the count is in characters, not bytes. "ab" has 2 and takes the
  // unfiltered query, while "日本語" has 3 characters (9 bytes) and takes the filtered one.
  const Case cases[] = {
      {"", "unfiltered"},      {"a", "unfiltered"},           {"ab", "unfiltered"},
      {"abc", "filtered abc"}, {"日本語", "filtered 日本語"}, {"abcd", "filtered abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Queries queries;
    TypeaheadModel typeahead = opened();
    // Only the command is run here; the test checks which query it called, not whether the answer
    // is applied.
    const auto data = RunAs<Data>(typeahead.StartTypeahead(queries.payload(c.text, 3)));
    ASSERT_TRUE(data);
    EXPECT_EQ(*queries.calls, std::vector<std::string>{c.call});
  }
}

TEST(TypeaheadTest, TypedTextIsOfferedWhenNoChoiceHasExactlyItsLabel) {
  const TypeaheadItem golang{"1", "golang"};
  const TypeaheadItem upper{"2", "Go"};
  const TypeaheadItem exact{"3", "go"};
  // The typed text becomes a choice whose value and label are the text itself, with the third
  // field set.
  const TypeaheadItem typed{"go", "go", true};
  struct Case {
    std::string name;
    Items items;
    std::string text;
    int min_filter_chars;
    bool include_input;
    Items want;
  };
  // The typed choice goes first, and only when IncludeInput is set, the text is not empty, and no
  // label equals it exactly. "Go" and "golang" do not count. The rule holds whichever query
  // produced the items.
  const Case cases[] = {
      {"prefix and case do not count", {golang, upper}, "go", 0, true, {typed, golang, upper}},
      {"exact label", {golang, exact}, "go", 0, true, {golang, exact}},
      {"unfiltered branch", {golang}, "go", 3, true, {typed, golang}},
      {"empty text", {golang}, "", 3, true, {golang}},
      {"empty text, filtered branch", {golang}, "", 0, true, {golang}},
      {"not asked for", {golang}, "go", 0, false, {golang}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeaheadModel typeahead = opened();
    const auto data =
        RunAs<Data>(typeahead.StartTypeahead(Queries{c.items}.payload(c.text, c.min_filter_chars, c.include_input)));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Name, "BooksTypeaheadTable");
    EXPECT_EQ(data->Move, msgs::DirectionStart);
    EXPECT_EQ(data->Data, c.want);
  }
}

TEST(TypeaheadTest, FailingQueryAnswersWithTheError) {
  // The error keeps its sentinel, so Is can match it and Message gives its text.
  static const errors::Sentinel kBusy{"database is locked"};
  StartTypeaheadPayload payload = Queries{}.payload("", 3);
  payload.UnfilteredQuery = []() -> errors::Result<Items> { return errors::Fail(kBusy); };
  TypeaheadModel typeahead = opened();
  const auto failed = RunAs<msgs::ErrorMsg>(typeahead.StartTypeahead(std::move(payload)));
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->Err.Is(kBusy));
  EXPECT_EQ(failed->Message(), "database is locked");
}

TEST(TypeaheadTest, EveryLoadSelectsTheFirstChoice) {
  Queries queries{{{"1", "one"}, {"2", "two"}, {"3", "three"}}};
  TypeaheadModel typeahead = opened();
  ASSERT_NO_FATAL_FAILURE(load(typeahead, typeahead.StartTypeahead(queries.payload(""))));
  // Two moves down from the first choice select the third.
  typeahead.MoveDown();
  typeahead.MoveDown();
  EXPECT_EQ(typeahead.Selection().Value, "3");

  // Insert only reports the change under the input's name; the owner then asks for the reload with
  // LoadItemsCmd.
  const auto changed = RunAs<msgs::InputChangedMsg>(typeahead.Insert("t"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->Name, typeahead.InputName());
  ASSERT_NO_FATAL_FAILURE(load(typeahead, typeahead.LoadItemsCmd()));
  // The reload uses the filtered query for "t" and moves the selection back from the third choice
  // to the first.
  EXPECT_EQ(typeahead.Selection().Value, "1");
  EXPECT_EQ(queries.calls->back(), "filtered t");
}

TEST(TypeaheadTest, AnswersToOlderLoadsAreDropped) {
  auto filtered = [](const std::string& text) -> errors::Result<Items> { return Items{{text, text}}; };
  StartTypeaheadPayload payload = Queries{}.payload("");
  payload.FilteredQuery = filtered;
  TypeaheadModel typeahead = opened();
  // Each command is built before the next edit, so first, second and third carry the texts "", "a"
  // and "ab".
  const term::Cmd first = typeahead.StartTypeahead(payload);
  typeahead.Insert("a");
  const term::Cmd second = typeahead.LoadItemsCmd();
  typeahead.Insert("b");
  const term::Cmd third = typeahead.LoadItemsCmd();

  // The newest load is applied first. The older answers then arrive late and must not overwrite
  // it.
  ASSERT_NO_FATAL_FAILURE(load(typeahead, third));
  EXPECT_EQ(typeahead.Selection().Label, "ab");
  for (const term::Cmd& late : {second, first}) {
    const auto data = RunAs<Data>(late);
    ASSERT_TRUE(data);
    // Loaded reports false for a dropped answer and leaves the table unchanged.
    EXPECT_FALSE(typeahead.Loaded(*data));
    EXPECT_EQ(typeahead.Table().Data(), (Items{{"ab", "ab"}}));
  }

  // Neither an answer for another table nor one that arrives after the
  // typeahead was closed, or reopened, is applied.
  const auto newest = RunAs<Data>(typeahead.LoadItemsCmd());
  ASSERT_TRUE(newest);
  Data renamed = *newest;
  renamed.Name = "OtherTable";
  EXPECT_FALSE(typeahead.Loaded(renamed));
  // After StopTypeahead, even the newest answer is refused.
  typeahead.StopTypeahead();
  EXPECT_FALSE(typeahead.Loaded(*newest));
  // Reopening starts a new load, so the answer from before the close is still refused and the
  // table stays empty until the new answer is applied.
  const term::Cmd reopened = typeahead.StartTypeahead(payload);
  EXPECT_FALSE(typeahead.Loaded(*newest));
  EXPECT_TRUE(typeahead.Table().Data().empty());
  EXPECT_TRUE(typeahead.Loaded(*RunAs<Data>(reopened)));
}

TEST(TypeaheadTest, StartEmptiesTheChoicesAndStopClearsTheInput) {
  Queries queries{{{"1", "one"}}};
  TypeaheadModel typeahead = opened();
  ASSERT_NO_FATAL_FAILURE(load(typeahead, typeahead.StartTypeahead(queries.payload("x"))));
  // Stopping resets the input completely: text, prompt, focus and the limit of 0 all match a fresh
  // field.
  typeahead.StopTypeahead();
  EXPECT_FALSE(typeahead.TypeaheadMode());
  EXPECT_EQ(typeahead.Input().Text(), "");
  EXPECT_EQ(typeahead.Input().Prompt(), "");
  EXPECT_FALSE(typeahead.Input().Focused());
  EXPECT_EQ(typeahead.Input().MaxChars(), 0);

  const term::Cmd first_load = typeahead.StartTypeahead(queries.payload("abc"));
  EXPECT_TRUE(first_load);
  EXPECT_TRUE(typeahead.TypeaheadMode());
  // Until the first load arrives there is nothing to confirm.
  EXPECT_TRUE(typeahead.Table().Data().empty());
  // With no rows yet, Selection is an empty item.
  EXPECT_EQ(typeahead.Selection(), TypeaheadItem{});
  EXPECT_EQ(typeahead.Input().Text(), "abc");
  // The start text comes with the cursor at its end and with the payload's limit of 24.
  EXPECT_EQ(typeahead.Input().Index(), 3);
  EXPECT_TRUE(typeahead.Input().Focused());
  EXPECT_EQ(typeahead.Input().MaxChars(), 24);
}

TEST(TypeaheadTest, ViewShowsTheInputAboveTheChoices) {
  Queries queries{{{"1", "golang"}, {"2", "rust"}, {"3", "zig"}, {"4", "odin"}}};
  TypeaheadModel typeahead = opened();
  // Loading from "g" runs the unfiltered query, because the minimum is 0 and text inclusion is
  // off, so the four items come back unchanged.
  ASSERT_NO_FATAL_FAILURE(load(typeahead, typeahead.StartTypeahead(queries.payload("g"))));
  typeahead.MoveDown();
  EXPECT_EQ(typeahead.Input().Width(), 28);
  const std::string view = typeahead.View();
  // The seven lines of height 7 are the input, a blank line, two 30-column rules, and three rows
  // in between. That leaves room for three of the four choices.
  EXPECT_EQ(Lines(StripSGR(view)), (std::vector<std::string>{
                                       " Tag: g                     ",
                                       "",
                                       "──────────────────────────────",
                                       " golang                       ",
                                       " rust                         ",
                                       " zig                          ",
                                       "──────────────────────────────",
                                   }));
  const std::vector<std::string> lines = Lines(view);
  // Only the selected row is bold and underlined; the first row, no longer selected, has no bold
  // at all.
  EXPECT_NE(lines[4].find("\x1b[1m\x1b[4mrust\x1b[0m"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[3].find("\x1b[1m"), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace sorvane::tui::typeahead
