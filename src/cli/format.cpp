#include "cli/format.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/text.hpp"
#include "json/json.hpp"
#include "messaging/message.hpp"
#include "term/border.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/width.hpp"

namespace sorvane::cli {

namespace {

// The JSON text of the envelope `kind` around the JSON text of `payload`.
template <class T>
std::string marshalMsg(messaging::MessageKind kind, const T& payload) {
  auto message = messaging::PayloadToMessage(std::move(kind), payload);
  // The payload records always encode; nothing to print otherwise.
  if (!message) return {};
  return messaging::EncodeMessage(*message);
}

constexpr int kSuccessColor = 2;
constexpr int kErrorColor = 9;
constexpr int kDefaultColor = -1;
// The folder path and ID of a search result, quieter than what matched.
constexpr int kPathColor = 8;
// The label column of a book table, padding included.
constexpr int kLabelWidth = 16;
// The narrowest book table that shows everything: three borders, a label
// cell with room for its two-column icon and a value cell with room for one
// column, each between its padding. A narrower console gets a table wider
// than itself rather than empty cells.
constexpr int kMinTableWidth = 3 + (2 + 2) + (2 + 1);
// A box's border and padding, either side together.
constexpr int kBoxFrame = 4;

bool isPretty(const Formatter& formatter) { return formatter == kPretty; }
bool isJSON(const Formatter& formatter) { return formatter == kJSON; }

// What a box does with text wider than the console.
enum class Overflow : std::uint8_t {
  kShow,  // nothing: the box is as wide as its text
  kCut,   // every line, border included, is cut two columns short of it
  kWrap,  // the text wraps inside a box as wide as the console
};

// A bold box with the rounded border and one blank column inside either side;
// `console` is the console's width, 0 for none.
void writeBox(sys::Writer& writer, std::string_view text, const Screen& screen, int color, Overflow overflow,
              int console = 0) {
  const std::string printable = Printable(text);
  auto style = term::Style().Bold().Foreground(color).Padding(0, 1).Border(term::kRoundedBorder);
  if (overflow == Overflow::kCut) style = style.MaxWidth(console - 2);
  if (overflow == Overflow::kWrap && console > 0 && term::MaxLineWidth(printable) + kBoxFrame > console) {
    // Never narrower than one column of text inside the frame.
    style = style.Width(std::max(console, kBoxFrame + 1) - 2);
  }
  (void)writer.Write(style.Render(printable, screen.Colors) + "\n");
}

struct Friendly {
  const errors::Sentinel* sentinel;
  std::string_view message;
};

// In order of precedence: the first that an error is or wraps wins.
const Friendly kFriendly[] = {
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
    {&ErrNothingToUndo, "Nothing to undo"},
    {&ErrQueryTooShort, "Query too short"},
    {&ErrSearchEmpty, "Search text is empty"},
    {&ErrSearchTooLong, "Search text too long"},
    {&ErrInvalidCursor, "Invalid cursor: pass --after the cursor a search printed"},
};

// `field` made printable, the parts that `query` matched in bold.
std::string emphasised(std::string_view field, std::string_view query, term::ColorProfile colors) {
  const auto bold = term::Style().Bold();
  std::string out;
  size_t at = 0;
  for (const auto& span : SearchHighlights(query, field)) {
    out += Printable(field.substr(at, span.Begin - at));
    out += bold.Render(Printable(field.substr(span.Begin, span.End - span.Begin)), colors);
    at = span.End;
  }
  out += Printable(field.substr(at));
  return out;
}

}  // namespace

Screen Screen::Stdout() {
  return Screen{term::StdoutColorProfile(), [] { return term::ConsoleWidth(); }};
}

std::string friendlyMessage(const errors::Error& err) {
  for (const auto& entry : kFriendly) {
    if (err.Is(*entry.sentinel)) return std::string(entry.message);
  }
  return err.Message();
}

void formatSuccess(sys::Writer& writer, const Formatter& formatter, std::string_view text, const Screen& screen) {
  if (isPretty(formatter)) writeBox(writer, text, screen, kSuccessColor, Overflow::kShow);
}

void formatError(sys::Writer& writer, const Formatter& formatter, const errors::Error& err, const Screen& screen) {
  const std::string message = friendlyMessage(err);
  if (isJSON(formatter)) {
    (void)writer.Write(marshalMsg("error", messaging::ErrorPayload{message}));
  } else if (isPretty(formatter)) {
    writeBox(writer, message, screen, kErrorColor, Overflow::kWrap, screen.Width());
  }
}

void formatBookResults(sys::Writer& writer, const Formatter& formatter, const std::vector<Book>& books,
                       const Screen& screen) {
  if (isJSON(formatter)) {
    messaging::BooksPayload payload;
    payload.Books.reserve(books.size());
    for (const auto& book : books) payload.Books.push_back(messaging::bookMapper(book));
    (void)writer.Write(marshalMsg("books", payload) + "\n");
    return;
  }
  if (!isPretty(formatter) || books.empty()) return;

  int width = screen.Width();
  if (width > 0) width = std::max(width, kMinTableWidth);
  const auto label = term::Style().Bold().Padding(0, 1).Width(kLabelWidth);
  const auto value = term::Style().Padding(0, 1).Width(width - kLabelWidth);
  const auto orNull = [](const std::optional<std::string>& text) { return Printable(text ? *text : "NULL"); };
  // Each table goes to the writer as soon as it is drawn: a long listing
  // then never holds all of its text in memory at once.
  for (const auto& book : books) {
    term::Table table;
    table.Border(term::kRoundedBorder).BorderRow(true).BorderColumn(true).Width(width).CellStyle([&](int, int column) {
      return column == 0 ? label : value;
    });
    table.Row({book.IsFolder ? "📁" : "📖", Printable(book.ID)});
    table.Row({"Name", Printable(book.Name)});
    table.Row({"URL", orNull(book.URL)});
    table.Row({"Description", orNull(book.Description)});
    table.Row({"Folder", orNull(book.ParentName)});
    table.Row({"Tags", Printable(fmt::format("{}", fmt::join(book.Tags, ", ")))});
    std::string text = table.Render(screen.Colors);
    text += '\n';
    (void)writer.Write(text);
  }
}

void formatTagResults(sys::Writer& writer, const Formatter& formatter, const std::vector<std::string>& tags,
                      const Screen& screen) {
  if (isJSON(formatter)) {
    (void)writer.Write(marshalMsg("tags", messaging::TagsPayload{tags}) + "\n");
  } else if (isPretty(formatter)) {
    const int width = screen.Width();
    for (const auto& tag : tags) writeBox(writer, "🏷  " + tag, screen, kDefaultColor, Overflow::kCut, width);
  }
}

void formatConfigResult(sys::Writer& writer, const Formatter& formatter, std::string_view location,
                        const Screen& screen) {
  if (isJSON(formatter)) {
    (void)writer.Write(marshalMsg("config-value", messaging::ConfigValuePayload{std::string(location)}));
  } else if (isPretty(formatter)) {
    writeBox(writer, "⚙ " + std::string(location.empty() ? "N/A" : location), screen, kDefaultColor, Overflow::kCut,
             screen.Width());
  }
}

void formatParentNames(sys::Writer& writer, const Formatter& formatter, const std::vector<std::string>& names,
                       const Screen& screen) {
  if (isJSON(formatter)) {
    (void)writer.Write(marshalMsg("parent-names", messaging::ParentNamesPayload{names}) + "\n");
  } else if (isPretty(formatter)) {
    writeBox(writer, fmt::format("{}", fmt::join(names, " > ")), screen, kDefaultColor, Overflow::kCut, screen.Width());
  }
}

namespace {

json::Value changeJSON(const Change& change) {
  json::Value value = json::Value::object();
  value["id"] = change.ID;
  value["time"] = change.Time;
  value["kind"] = change.Kind;
  value["summary"] = change.Summary;
  value["undone"] = change.Undone;
  return value;
}

}  // namespace

void formatUndoResult(sys::Writer& writer, const Formatter& formatter, const UndoReport& report, const Screen& screen) {
  if (isJSON(formatter)) {
    json::Value payload = json::Value::object();
    payload["summary"] = report.Summary;
    payload["change"] = changeJSON(report.Undone);
    (void)writer.Write(messaging::EncodeMessage({"undone", json::Dump(payload)}) + "\n");
  } else if (isPretty(formatter)) {
    writeBox(writer, report.Summary, screen, kDefaultColor, Overflow::kWrap, screen.Width());
  }
}

void formatChanges(sys::Writer& writer, const Formatter& formatter, const std::vector<Change>& changes,
                   const Screen& screen) {
  if (isJSON(formatter)) {
    json::Value list = json::Value::array();
    for (const auto& change : changes) list.push_back(changeJSON(change));
    json::Value payload = json::Value::object();
    payload["changes"] = std::move(list);
    (void)writer.Write(messaging::EncodeMessage({"changes", json::Dump(payload)}) + "\n");
    return;
  }
  if (!isPretty(formatter) || changes.empty()) return;
  term::Table table;
  table.Border(term::kRoundedBorder).BorderColumn(true).Width(screen.Width()).CellStyle([](int row, int) {
    auto style = term::Style().Padding(0, 1);
    return row == term::Table::kHeaderRow ? style.Bold() : style;
  });
  table.Headers({"#", "Time (UTC)", "Change", "Undone"});
  for (const auto& change : changes) {
    table.Row(
        {std::to_string(change.ID), Printable(change.Time), Printable(change.Summary), change.Undone ? "yes" : ""});
  }
  (void)writer.Write(table.Render(screen.Colors) + "\n");
}

void formatSearchResults(sys::Writer& writer, const Formatter& formatter, const SearchPage& page,
                         std::string_view search, const Screen& screen) {
  if (isJSON(formatter)) {
    (void)writer.Write(marshalMsg("search-results", messaging::searchPageMapper(page)) + "\n");
    return;
  }
  if (!isPretty(formatter)) return;
  const auto colors = screen.Colors;
  const auto dim = term::Style().Foreground(kPathColor);
  std::string out;
  for (const auto& result : page.Results) {
    const Book& book = result.Book;
    out += book.IsFolder ? "📁 " : "📖 ";
    out += emphasised(book.Name, search, colors) + "\n";
    const std::string path = result.Path.empty() ? "(top level)" : fmt::format("{}", fmt::join(result.Path, " › "));
    out += "   " + dim.Render(Printable(path), colors) + "\n";
    if (book.URL) out += "   " + emphasised(*book.URL, search, colors) + "\n";
    if (book.Description && std::ranges::find(result.Matched, kMatchedDescription) != result.Matched.end()) {
      out += "   " + emphasised(*book.Description, search, colors) + "\n";
    }
    if (!book.Tags.empty()) {
      out += "   🏷  " + emphasised(fmt::format("{}", fmt::join(book.Tags, ", ")), search, colors) + "\n";
    }
    out += "   " + dim.Render(Printable(book.ID), colors) + "\n";
  }
  if (page.Results.empty()) {
    out += "No matches\n";
  } else {
    if (page.Total) {
      out += fmt::format("{} of {} {}", page.Results.size(), *page.Total, *page.Total == 1 ? "match" : "matches");
    } else {
      out += fmt::format("First {} matches", page.Results.size());
    }
    if (page.Next) out += fmt::format("; next page: --after {}", *page.Next);
    out += "\n";
  }
  (void)writer.Write(out);
}

}  // namespace sorvane::cli
