/*
 * Turns a typed ID prefix into a whole ID and builds the shell completion lists. Resolve hands the
 * typed text back unchanged when it is too short, already whole, matches nothing, or the lookup
 * fails. Otherwise it looks up only matching prefixes, asking for one match more than it lists so
 * it can tell when the list was cut. IDCompletions reads prefix matches when a prefix is typed,
 * and the whole listing otherwise, filtering that listing by kind itself. Both pass names through
 * oneLine so each item stays on one tab-separated line.
 */
#include "cli/ids.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/text.hpp"

namespace sorvane::cli {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool ofKind(const Book& book, IDKind kind) {
  // kAny accepts every item; otherwise a folder matches only kFolder, and a non-folder matches
  // only a kind other than kFolder.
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
    // These are the four hyphen positions of the 8-4-4-4-12 layout; every other position must be a
    // hexadecimal digit.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

errors::Result<std::string> IDResolver::Resolve(const std::string& given, IDKind kind) {
  if (given.size() < kMinIDPrefix || IsWholeID(given)) return given;
  // The limit is one past kMaxListedMatches: getting 11 matches back shows that there are more
  // than the 10 listed.
  FindIDsOptions options{.Kind = kind, .Limit = kMaxListedMatches + 1};
  if (db_) options.DB = null::From(*db_);
  auto found = FindIDsByPrefix(given, options);
  if (!found || found->empty()) return given;
  auto& matches = *found;
  if (matches.size() == 1) return matches.front().ID;
  // An exact ID among several prefix matches wins, since it names one item only.
  if (std::ranges::any_of(matches, [&](const IDMatch& match) { return match.ID == given; })) return given;

  std::string which = Quote(given);
  if (matches.size() > static_cast<std::size_t>(kMaxListedMatches)) {
    // This drops the extra probe match so that exactly kMaxListedMatches are listed.
    matches.pop_back();
    which += fmt::format(" matches more than {} items; the first {}:", kMaxListedMatches, kMaxListedMatches);
  } else {
    which += fmt::format(" matches {} items:", matches.size());
  }
  for (const IDMatch& match : matches) which += "\n" + match.ID + "  " + oneLine(match.Name);
  return errors::Fail("%w %s", errors::Error(ErrAmbiguousID), which);
}

errors::Result<std::string> IDCompletions(const std::optional<std::string>& db, IDKind kind,
                                          const std::string& prefix) {
  if (!prefix.empty()) {
    // Enough for any list a shell would show, without reading every item.
    FindIDsOptions options{.Kind = kind, .Limit = 1000};
    if (db) options.DB = null::From(*db);
    auto found = FindIDsByPrefix(prefix, options);
    if (!found) return errors::Fail(found.error());
    std::string out;
    for (const IDMatch& match : *found) out += match.ID + "\t" + oneLine(match.Name) + "\n";
    return out;
  }
  auto listed = listItems(db);
  if (!listed) return errors::Fail(listed.error());
  std::string out;
  for (const Book& item : *listed) {
    if (ofKind(item, kind)) out += item.ID + "\t" + oneLine(item.Name) + "\n";
  }
  return out;
}

}  // namespace sorvane::cli
