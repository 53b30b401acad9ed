#include "cli/ids.hpp"

#include <algorithm>
#include <cctype>

#include "cli/text.hpp"

namespace sorvane::cli {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

bool ofKind(const Book& book, IDKind kind) {
  return kind == IDKind::kAny || book.IsFolder == (kind == IDKind::kFolder);
}

// A name on one line: a tab or line break would split a listed item in two.
std::string oneLine(std::string_view name) {
  std::string out = Printable(name);
  std::ranges::replace_if(out, [](char c) { return c == '\t' || c == '\n'; }, ' ');
  return out;
}

errors::Result<std::vector<Book>> listItems(const std::optional<std::string>& db) {
  auto options = DefaultListBooksOptions();
  if (db) options.WithDB(*db);
  return ListBooks(options);
}

}  // namespace

bool IsWholeID(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

const std::vector<Book>& IDResolver::items() {
  if (!items_) {
    auto listed = listItems(db_);
    items_ = listed ? std::move(*listed) : std::vector<Book>();
  }
  return *items_;
}

errors::Result<std::string> IDResolver::Resolve(const std::string& given, IDKind kind) {
  if (given.size() < kMinIDPrefix || IsWholeID(given)) return given;
  std::vector<const Book*> matches;
  for (const Book& item : items()) {
    if (!ofKind(item, kind)) continue;
    if (item.ID == given) return given;
    if (startsWithIgnoringCase(item.ID, given)) matches.push_back(&item);
  }
  if (matches.empty()) return given;
  if (matches.size() == 1) return matches.front()->ID;

  std::ranges::sort(matches, [](const Book* a, const Book* b) { return a->ID < b->ID; });
  // The sentinel's text comes first, so that a "%w" in a name stays text.
  std::string message = "%w " + Quote(given) + " matches " + std::to_string(matches.size()) + " items:";
  for (const Book* match : matches) message += "\n" + match->ID + "  " + oneLine(match->Name);
  return errors::Fail(message, errors::Error(ErrAmbiguousID));
}

errors::Result<std::string> IDCompletions(const std::optional<std::string>& db, IDKind kind) {
  auto listed = listItems(db);
  if (!listed) return errors::Fail(listed.error());
  std::string out;
  for (const Book& item : *listed) {
    if (ofKind(item, kind)) out += item.ID + "\t" + oneLine(item.Name) + "\n";
  }
  return out;
}

}  // namespace sorvane::cli
