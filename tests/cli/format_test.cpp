/*
 * Checks the output functions of the command layer directly, each writing into an in-memory writer
 * through capture. JSON cases compare whole envelopes byte for byte. Pretty cases draw tables and
 * boxes for a given console width, where 0 means the width is unknown, with or without colour.
 * Last, friendlyMessage is checked to find known sentinel errors inside wrapped errors and to fall
 * back to the full text otherwise.
 */
#include "cli/format.hpp"

#include <gtest/gtest.h>

#include "core/sorvane.hpp"
#include "sys/io.hpp"
#include "term/width.hpp"

namespace sorvane::cli {
namespace {

// A Formatter is built from a name. The names in kPretty and kJSON select the two output forms,
// and any other name prints nothing (see AnUnknownFormatterPrintsNothing).
const Formatter kPrettyFormat{kPretty};
const Formatter kJSONFormat{kJSON};

// Width 0 means no console width is known, so tables take their natural widths.
Screen plainScreen(int width = 0) {
  return Screen{term::ColorProfile::kNone, [width] { return width; }};
}

// A bookmark with everything set, and a top-level folder with nothing set.
Book fullBook() {
  // The URL holds &, < and > to show JSON escaping next to pretty output, which keeps them as they
  // are. Order is set but appears in neither output form.
  return Book{.ID = "b1",
              .URL = "https://example.com/?a=1&b=<2>",
              .Name = "Example",
              .Description = "A \"quoted\" description",
              .ParentID = "f1",
              .IsFolder = false,
              .ParentName = "Reading",
              .Tags = {"a", "b"},
              .Order = "V"};
}
// Only ID, Name, IsFolder and Order are set, so every optional field shows as null or NULL and the
// tag list is empty.
Book bareFolder() { return Book{.ID = "f2", .Name = "Empty", .IsFolder = true, .Order = "W"}; }

// Each call gets a fresh writer, and several format calls inside one callable append to the same
// text.
template <class F>
std::string capture(F&& format) {
  sys::StringWriter writer;
  format(writer);
  return writer.Text();
}

TEST(FormatJSONTest, EnvelopesCarryThePayloadAsAStringWithTheirLineBreaks) {
  const Screen screen = plainScreen();
  const struct {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"books", capture([&](sys::Writer& w) { formatBookResults(w, kJSONFormat, {fullBook(), bareFolder()}, screen); }),
       R"({"kind":"books","payload":"{\"books\":[{\"id\":\"b1\",\"url\":\"https://example.com/?a=1\\u0026b=\\u003c2\\u003e\",)"
       R"(\"name\":\"Example\",\"description\":\"A \\\"quoted\\\" description\",\"parentId\":\"f1\",\"isFolder\":false,)"
       R"(\"parentName\":\"Reading\",\"tags\":[\"a\",\"b\"]},{\"id\":\"f2\",\"url\":null,\"name\":\"Empty\",)"
       R"(\"description\":null,\"parentId\":null,\"isFolder\":true,\"parentName\":null,\"tags\":[]}]}"})"
       "\n"},
      {"no books", capture([&](sys::Writer& w) { formatBookResults(w, kJSONFormat, {}, screen); }),
       R"({"kind":"books","payload":"{\"books\":[]}"})"
       "\n"},
      {"tags", capture([&](sys::Writer& w) { formatTagResults(w, kJSONFormat, {"go", "c++"}, screen); }),
       R"({"kind":"tags","payload":"{\"tags\":[\"go\",\"c++\"]}"})"
       "\n"},
      {"no tags", capture([&](sys::Writer& w) { formatTagResults(w, kJSONFormat, {}, screen); }),
       R"({"kind":"tags","payload":"{\"tags\":null}"})"
       "\n"},
      {"config", capture([&](sys::Writer& w) { formatConfigResult(w, kJSONFormat, "/data/b.db", screen); }),
       R"({"kind":"config-value","payload":"{\"value\":\"/data/b.db\"}"})"},
      {"no config", capture([&](sys::Writer& w) { formatConfigResult(w, kJSONFormat, "", screen); }),
       R"({"kind":"config-value","payload":"{\"value\":\"\"}"})"},
      {"parent names", capture([&](sys::Writer& w) { formatParentNames(w, kJSONFormat, {"A", "B"}, screen); }),
       R"({"kind":"parent-names","payload":"{\"ParentNames\":[\"A\",\"B\"]}"})"
       "\n"},
      {"error", capture([&](sys::Writer& w) {
         // The "error getting bookmark" prefix is dropped: the sentinel is found inside the
         // wrapped error, and only its sentence is printed.
         formatError(w, kJSONFormat, errors::Error::Wrap("error getting bookmark: %w", errors::Error(ErrBookNotFound)),
                     screen);
       }),
       R"({"kind":"error","payload":"{\"error\":\"Bookmark not found\"}"})"},
      {"success", capture([&](sys::Writer& w) { formatSuccess(w, kJSONFormat, "Added in 1ms", screen); }), ""},
      {"invalid UTF-8", capture([&](sys::Writer& w) { formatTagResults(w, kJSONFormat, {"a\xff"}, screen); }),
       R"({"kind":"tags","payload":"{\"tags\":[\"a\\ufffd\"]}"})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Each book gets its own table. The label column is 16 columns wide, and the value column fits
// that book's widest value plus padding: 30 for the URL, 5 for "Empty". An empty list prints
// nothing, not even an empty table.
TEST(FormatPrettyTest, BookTableWithoutConsoleWidthTakesNaturalWidths) {
  EXPECT_EQ(
      capture([](sys::Writer& w) { formatBookResults(w, kPrettyFormat, {fullBook(), bareFolder()}, plainScreen()); }),
      "╭────────────────┬────────────────────────────────╮\n"
      "│ 📖             │ b1                             │\n"
      "├────────────────┼────────────────────────────────┤\n"
      "│ Name           │ Example                        │\n"
      "├────────────────┼────────────────────────────────┤\n"
      "│ URL            │ https://example.com/?a=1&b=<2> │\n"
      "├────────────────┼────────────────────────────────┤\n"
      "│ Description    │ A \"quoted\" description         │\n"
      "├────────────────┼────────────────────────────────┤\n"
      "│ Folder         │ Reading                        │\n"
      "├────────────────┼────────────────────────────────┤\n"
      "│ Tags           │ a, b                           │\n"
      "╰────────────────┴────────────────────────────────╯\n"
      "╭────────────────┬───────╮\n"
      "│ 📁             │ f2    │\n"
      "├────────────────┼───────┤\n"
      "│ Name           │ Empty │\n"
      "├────────────────┼───────┤\n"
      "│ URL            │ NULL  │\n"
      "├────────────────┼───────┤\n"
      "│ Description    │ NULL  │\n"
      "├────────────────┼───────┤\n"
      "│ Folder         │ NULL  │\n"
      "├────────────────┼───────┤\n"
      "│ Tags           │       │\n"
      "╰────────────────┴───────╯\n");
  EXPECT_EQ(capture([](sys::Writer& w) { formatBookResults(w, kPrettyFormat, {}, plainScreen()); }), "");
}

// At width 40 the columns split as 1 + 16 + 1 + 21 + 1, leaving 19 columns of value text. The name
// wraps at spaces into lines of at most 19, and "A folder whose name" is exactly 19.
TEST(FormatPrettyTest, BookTableFitsTheConsoleWidthAndWrapsLongValues) {
  Book book = bareFolder();
  book.Name = "A folder whose name is too long for one line";
  const std::string out =
      capture([&](sys::Writer& w) { formatBookResults(w, kPrettyFormat, {book}, plainScreen(40)); });
  EXPECT_EQ(out,
            "╭────────────────┬─────────────────────╮\n"
            "│ 📁             │ f2                  │\n"
            "├────────────────┼─────────────────────┤\n"
            "│ Name           │ A folder whose name │\n"
            "│                │ is too long for one │\n"
            "│                │ line                │\n"
            "├────────────────┼─────────────────────┤\n"
            "│ URL            │ NULL                │\n"
            "├────────────────┼─────────────────────┤\n"
            "│ Description    │ NULL                │\n"
            "├────────────────┼─────────────────────┤\n"
            "│ Folder         │ NULL                │\n"
            "├────────────────┼─────────────────────┤\n"
            "│ Tags           │                     │\n"
            "╰────────────────┴─────────────────────╯\n");
}

// At 20 the label column shrinks to "Description" plus padding (13) and the value column keeps 4,
// which leaves two characters of text, so values break inside words: 1 + 13 + 1 + 4 + 1 = 20. At 4
// the table stops shrinking at 10 columns, with the icon alone in the label column and one
// character per value line.
TEST(FormatPrettyTest, ANarrowConsoleWrapsValuesButNeverHidesThem) {
  EXPECT_EQ(capture([](sys::Writer& w) { formatBookResults(w, kPrettyFormat, {bareFolder()}, plainScreen(20)); }),
            "╭─────────────┬────╮\n"
            "│ 📁          │ f2 │\n"
            "├─────────────┼────┤\n"
            "│ Name        │ Em │\n"
            "│             │ pt │\n"
            "│             │ y  │\n"
            "├─────────────┼────┤\n"
            "│ URL         │ NU │\n"
            "│             │ LL │\n"
            "├─────────────┼────┤\n"
            "│ Description │ NU │\n"
            "│             │ LL │\n"
            "├─────────────┼────┤\n"
            "│ Folder      │ NU │\n"
            "│             │ LL │\n"
            "├─────────────┼────┤\n"
            "│ Tags        │    │\n"
            "╰─────────────┴────╯\n");
  // Narrower than the narrowest table that shows everything: the table is
  // wider than the console.
  const std::string tiny =
      capture([](sys::Writer& w) { formatBookResults(w, kPrettyFormat, {bareFolder()}, plainScreen(4)); });
  EXPECT_TRUE(
      tiny.starts_with("╭────┬───╮\n"
                       "│ 📁 │ f │\n"
                       "│    │ 2 │\n"))
      << tiny;
  // The widest line is measured in terminal columns, so the 10 checked here is display width, not
  // byte count.
  EXPECT_EQ(term::MaxLineWidth(tiny), 10) << tiny;
}

// At width 30 the text may use 26 columns after borders and padding. "error opening database:" is
// 23, and adding " unable" would make 30, so the line breaks there; the box keeps the full 30. At
// 56, the 52-character text plus 4 fits exactly.
TEST(FormatPrettyTest, ErrorBoxesWrapAtTheConsoleWidth) {
  const errors::Error err = errors::Error::New("error opening database: unable to open database file");
  EXPECT_EQ(capture([&](sys::Writer& w) { formatError(w, kPrettyFormat, err, plainScreen(30)); }),
            "╭────────────────────────────╮\n"
            "│ error opening database:    │\n"
            "│ unable to open database    │\n"
            "│ file                       │\n"
            "╰────────────────────────────╯\n");
  // A box that fits keeps the width of its text.
  EXPECT_EQ(capture([&](sys::Writer& w) { formatError(w, kPrettyFormat, err, plainScreen(56)); }),
            "╭──────────────────────────────────────────────────────╮\n"
            "│ error opening database: unable to open database file │\n"
            "╰──────────────────────────────────────────────────────╯\n");
}

// Each tag gets its own box, an empty config value shows N/A, and parent names are joined with " >
// ".
TEST(FormatPrettyTest, BoxesForSuccessErrorTagsConfigAndParents) {
  const Screen screen = plainScreen();
  EXPECT_EQ(capture([&](sys::Writer& w) { formatSuccess(w, kPrettyFormat, "Added in 1.5ms", screen); }),
            "╭────────────────╮\n"
            "│ Added in 1.5ms │\n"
            "╰────────────────╯\n");
  EXPECT_EQ(capture([&](sys::Writer& w) {
              formatError(w, kPrettyFormat, errors::Error(ErrFolderNoFolderExclusive), screen);
            }),
            "╭───────────────────────────────────────────────────────╮\n"
            "│ Arguments folder and no-folder are mutually exclusive │\n"
            "╰───────────────────────────────────────────────────────╯\n");
  EXPECT_EQ(capture([&](sys::Writer& w) { formatTagResults(w, kPrettyFormat, {"go", "c"}, screen); }),
            "╭───────╮\n"
            "│ 🏷  go │\n"
            "╰───────╯\n"
            "╭──────╮\n"
            "│ 🏷  c │\n"
            "╰──────╯\n");
  EXPECT_EQ(capture([&](sys::Writer& w) { formatConfigResult(w, kPrettyFormat, "", screen); }),
            "╭───────╮\n"
            "│ ⚙ N/A │\n"
            "╰───────╯\n");
  EXPECT_EQ(capture([&](sys::Writer& w) { formatParentNames(w, kPrettyFormat, {"A", "B", "C"}, screen); }),
            "╭───────────╮\n"
            "│ A > B > C │\n"
            "╰───────────╯\n");
}

// At width 12 the box is cut to 10 columns, losing its right border and the rest of the path.
TEST(FormatPrettyTest, ResultBoxesAreCutTwoColumnsShortOfTheConsole) {
  const std::string out =
      capture([](sys::Writer& w) { formatConfigResult(w, kPrettyFormat, "/a/rather/long/path.db", plainScreen(12)); });
  EXPECT_EQ(out,
            "╭─────────\n"
            "│ ⚙ /a/rat\n"
            "╰─────────\n");
  // Success and error boxes are never cut.
  EXPECT_EQ(capture([](sys::Writer& w) { formatSuccess(w, kPrettyFormat, "Listed in 3.015ms", plainScreen(12)); }),
            "╭───────────────────╮\n"
            "│ Listed in 3.015ms │\n"
            "╰───────────────────╯\n");
}

// The success text follows the SGR codes for bold and green, and the error text the codes for bold
// and bright red. A screen with kNone gets no escape byte at all.
TEST(FormatPrettyTest, ColoursOnlyWhenTheScreenHasThem) {
  const Screen colours{term::ColorProfile::kANSI, [] { return 0; }};
  const std::string success = capture([&](sys::Writer& w) { formatSuccess(w, kPrettyFormat, "ok", colours); });
  EXPECT_NE(success.find("\x1b[1m\x1b[32mok"), std::string::npos) << success;
  const std::string error =
      capture([&](sys::Writer& w) { formatError(w, kPrettyFormat, errors::Error::New("boom"), colours); });
  EXPECT_NE(error.find("\x1b[1m\x1b[91mboom"), std::string::npos) << error;
  EXPECT_EQ(capture([](sys::Writer& w) { formatSuccess(w, kPrettyFormat, "ok", plainScreen()); }).find('\x1b'),
            std::string::npos);
}

// This holds for errors too, so a run with an unknown formatter reports nothing even when it
// fails.
TEST(FormatTest, AnUnknownFormatterPrintsNothing) {
  const Formatter other{"xml"};
  const Screen screen = plainScreen();
  EXPECT_EQ(capture([&](sys::Writer& w) {
              formatSuccess(w, other, "x", screen);
              formatError(w, other, errors::Error::New("x"), screen);
              formatBookResults(w, other, {fullBook()}, screen);
              formatTagResults(w, other, {"a"}, screen);
              formatConfigResult(w, other, "x", screen);
              formatParentNames(w, other, {"a"}, screen);
            }),
            "");
}

// Every sentinel is wrapped with a prefix first. Those with a sentence of their own map to that
// sentence, while the last three have none and come back as the whole wrapped text, prefix
// included.
TEST(FriendlyMessageTest, KnownSentinelsThroughWrappingElseTheFullMessage) {
  const struct {
    const errors::Sentinel* sentinel;
    const char* want;
  } cases[] = {
      {&ErrURLTooShort, "URL too short"},
      {&ErrURLTooLong, "URL too long"},
      {&ErrBookNotFound, "Bookmark not found"},
      {&ErrFolderNotFound, "Folder not found"},
      {&ErrBookOrFolderNotFound, "Bookmark or folder not found"},
      {&ErrNameTooShort, "Name too short"},
      {&ErrNameTooLong, "Name too long"},
      {&ErrDescriptionTooShort, "Description too short"},
      {&ErrDescriptionTooLong, "Description too long"},
      {&ErrTagTooShort, "Tag too short"},
      {&ErrTagTooLong, "Tag too long"},
      {&ErrDuplicateTag, "Tags must be unique"},
      {&ErrTooManyTags, "Too many tags applied to bookmark"},
      {&ErrTagInvalidChars, "Tag has invalid chars"},
      {&ErrNoUpdate, "At least one update is required"},
      {&ErrFolderNoFolderExclusive, "Arguments folder and no-folder are mutually exclusive"},
      {&ErrDescriptionNoDescriptionExclusive, "Arguments description and no-description are mutually exclusive"},
      {&ErrTagNotFound, "Tag not found"},
      {&ErrFirstTooSmall, "First too small"},
      {&ErrQueryTooShort, "Query too short"},
      {&ErrInvalidOrder, "error listing books: invalid order"},
      {&ErrInvalidOrdering, "error listing books: invalid ordering"},
      {&ErrConfigMissing, "error listing books: config missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(friendlyMessage(errors::Error::Wrap("error listing books: %w", errors::Error(*c.sentinel))), c.want);
  }
  // A text that merely reads like a sentinel is not one.
  EXPECT_EQ(friendlyMessage(errors::Error::New("bookmark not found")), "bookmark not found");
}

}  // namespace
}  // namespace sorvane::cli
