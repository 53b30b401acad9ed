// The ranked search. The storage layer narrows the rows down (through the
// trigram index for terms of three characters or more); every candidate is
// then tested here on its folded text, ranked, and the page cut out of the
// whole ranked list, so that a page never depends on the pages before it.

#include "core/search.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include "core/frame.hpp"
#include "core/validate.hpp"
#include "db/db.hpp"
#include "db/search.hpp"

namespace sorvane {

using errors::Error;
using errors::Fail;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0'; }

void appendUTF8(std::string& out, utf8proc_int32_t cp) {
  std::array<utf8proc_uint8_t, 4> bytes{};
  const auto n = utf8proc_encode_char(cp, bytes.data());
  out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(n));
}

// Letters of alphabetic scripts lose their accents; the marks of kana
// (voicing) and the parts of Hangul syllables carry meaning and stay.
constexpr utf8proc_int32_t kFoldMarksBelow = 0x3000;

void foldChar(std::string& out, utf8proc_int32_t cp) {
  if (cp < kFoldMarksBelow) {
    std::array<utf8proc_int32_t, 8> parts{};
    int boundclass = 0;
    const auto n = utf8proc_decompose_char(cp, parts.data(), static_cast<utf8proc_ssize_t>(parts.size()),
                                           UTF8PROC_DECOMPOSE, &boundclass);
    if (n > 0 && std::cmp_less_equal(n, parts.size())) {
      for (utf8proc_ssize_t i = 0; i < n; ++i) {
        const auto part = parts[static_cast<size_t>(i)];
        if (utf8proc_category(part) == UTF8PROC_CATEGORY_MN) continue;
        appendUTF8(out, utf8proc_tolower(part));
      }
      return;
    }
  }
  appendUTF8(out, utf8proc_tolower(cp));
}

// Folds `text`; with `from` and `to`, also records for each byte written
// the range of the source bytes of the character it came from.
void fold(std::string_view text, std::string& out, std::vector<size_t>* from, std::vector<size_t>* to) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    const size_t before = out.size();
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    } else {
      utf8proc_int32_t cp = 0;
      const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                      static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
      if (n <= 0) {
        out += text[i];
      } else {
        length = static_cast<size_t>(n);
        foldChar(out, cp);
      }
    }
    if (from != nullptr && to != nullptr) {
      from->insert(from->end(), out.size() - before, i);
      to->insert(to->end(), out.size() - before, i + length);
    }
    i += length;
  }
}

size_t characters(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The host of a URL: after "scheme://", up to the path, query or fragment.
std::string_view hostOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The rank tiers, best first; the README shows each with an example.
enum class Tier : int {
  kExactName = 0,   // the whole text is the name
  kNamePrefix = 1,  // the name starts with the whole text
  kAllInName = 2,   // every text term is in the name
  kHost = 3,        // a text term is in the URL's host
  kElsewhere = 4,   // the rest
};

// The order of the results: tier, folders before bookmarks, folded name,
// ID. A cursor holds the whole key of the last item of its page.
struct Key {
  int tier = 0;
  int kind = 0;  // 0 folder, 1 bookmark
  std::string name;
  std::string id;

  friend auto operator<=>(const Key& a, const Key& b) {
    return std::tie(a.tier, a.kind, a.name, a.id) <=> std::tie(b.tier, b.kind, b.name, b.id);
  }
};

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64(std::string_view bytes) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kBase64[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += kBase64[(bits << (6 - count)) & 0x3F];
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const size_t value = kBase64.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The cursor: tier digit, kind digit, ID, a line break, the folded name.
std::string encodeCursor(const Key& key) {
  return base64(std::to_string(key.tier) + std::to_string(key.kind) + key.id + "\n" + key.name);
}

Result<Key> decodeCursor(std::string_view cursor) {
  const auto bytes = unbase64(cursor);
  if (!bytes || bytes->size() < 3) return Fail(ErrInvalidCursor);
  const size_t newline = bytes->find('\n');
  const char tier = (*bytes)[0];
  const char kind = (*bytes)[1];
  if (newline == std::string::npos || tier < '0' || tier > '4' || (kind != '0' && kind != '1')) {
    return Fail(ErrInvalidCursor);
  }
  return Key{tier - '0', kind - '0', bytes->substr(newline + 1), bytes->substr(2, newline - 2)};
}

struct TextTerm {
  std::string folded;
  std::unordered_set<std::string> tagged;  // bookmarks carrying a tag that holds the term
};

struct Ranked {
  Key key;
  std::vector<std::string> matched;
};

// A candidate tested against every text term; nullopt when one is missing.
std::optional<Ranked> rank(const db::BookDTO& row, const std::vector<TextTerm>& terms, const std::string& whole,
                           bool tag_terms) {
  std::string name;
  fold(row.Name, name, nullptr, nullptr);
  std::string url;
  if (row.URL.Valid) fold(row.URL.String, url, nullptr, nullptr);
  std::string description;
  if (row.Description.Valid) fold(row.Description.String, description, nullptr, nullptr);
  std::array<bool, 4> found{false, false, false, tag_terms};
  bool all_in_name = true;
  bool in_host = false;
  const std::string_view host = hostOf(url);
  for (const auto& term : terms) {
    const bool n = name.find(term.folded) != std::string::npos;
    const bool u = url.find(term.folded) != std::string::npos;
    const bool d = description.find(term.folded) != std::string::npos;
    const bool t = term.tagged.contains(row.ID);
    if (!n && !u && !d && !t) return std::nullopt;
    found[0] = found[0] || n;
    found[1] = found[1] || u;
    found[2] = found[2] || d;
    found[3] = found[3] || t;
    all_in_name = all_in_name && n;
    in_host = in_host || (u && host.find(term.folded) != std::string_view::npos);
  }
  Tier tier = Tier::kElsewhere;
  if (!terms.empty()) {
    if (name == whole) {
      tier = Tier::kExactName;
    } else if (name.starts_with(whole)) {
      tier = Tier::kNamePrefix;
    } else if (all_in_name) {
      tier = Tier::kAllInName;
    } else if (in_host) {
      tier = Tier::kHost;
    }
  }
  Ranked ranked{Key{static_cast<int>(tier), row.IsFolder ? 0 : 1, std::move(name), row.ID}, {}};
  constexpr std::array<std::string_view, 4> kFields{kMatchedName, kMatchedURL, kMatchedDescription, kMatchedTags};
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (found[i]) ranked.matched.emplace_back(kFields[i]);
  }
  return ranked;
}

Result<std::vector<std::string>> allTags(db::Transaction& tx) {
  db::GetTagsArgs args;
  args.Direction = db::Direction::kAsc;
  return db::GetTags(tx, args);
}

Result<SearchPage> search(db::Transaction& tx, const std::vector<SearchTerm>& parsed, const SearchOptions& options) {
  if (auto ok = validateFirst(options.First); !ok)
    return Fail("first validation failed while searching: %w", ok.error());
  std::optional<Key> after;
  if (options.After.Valid) {
    auto key = decodeCursor(options.After.String);
    if (!key) return Fail("cursor validation failed while searching: %w", key.error());
    after = std::move(*key);
  }
  db::SearchArgs args;
  if (options.Folder.Valid) {
    auto exists = db::BookFolderExists(tx, options.Folder.String, true);
    if (!exists) return Fail("error checking folder while searching: %w", exists.error());
    if (!*exists) return Fail("folder validation failed while searching: %w", Error(ErrFolderNotFound));
    args.Folder = options.Folder;
  }
  auto tags = allTags(tx);
  if (!tags) return Fail("error reading tags while searching: %w", tags.error());
  std::vector<std::string> folded_tags;
  folded_tags.reserve(tags->size());
  for (const auto& tag : *tags) folded_tags.push_back(FoldText(tag));

  std::vector<TextTerm> terms;
  std::string whole;
  bool tag_terms = false;
  SearchPage page;
  for (const auto& term : parsed) {
    const std::string folded = FoldText(term.Text);
    if (term.Tag) {
      tag_terms = true;
      std::vector<std::string> named;
      for (size_t i = 0; i < tags->size(); ++i) {
        if (folded_tags[i] == folded) named.push_back((*tags)[i]);
      }
      if (named.empty()) return page;  // no item carries the tag
      args.RequiredTags.push_back(std::move(named));
      continue;
    }
    db::SearchTermArgs term_args;
    term_args.Text = folded;
    // The index folds letter case but keeps accents: the term as typed
    // finds its own accents, folded it finds the text written without.
    const bool accented = std::ranges::any_of(term.Text, [](char c) { return (c & 0x80) != 0; });
    for (const std::string& phrase : {folded, accented ? term.Text : folded}) {
      if (characters(phrase) >= 3 && std::ranges::find(term_args.Phrases, phrase) == term_args.Phrases.end()) {
        term_args.Phrases.push_back(phrase);
      }
    }
    if (characters(folded) < 3) term_args.Phrases.clear();
    for (size_t i = 0; i < tags->size(); ++i) {
      if (folded_tags[i].find(folded) != std::string::npos) term_args.Tags.push_back((*tags)[i]);
    }
    TextTerm text_term{folded, {}};
    if (!term_args.Tags.empty()) {
      auto ids = db::TaggedBookIDs(tx, term_args.Tags);
      if (!ids) return Fail("error reading tags while searching: %w", ids.error());
      text_term.tagged.insert(ids->begin(), ids->end());
    }
    args.Terms.push_back(std::move(term_args));
    terms.push_back(std::move(text_term));
    whole += (whole.empty() ? "" : " ") + folded;
  }

  auto rows = db::SearchCandidates(tx, args);
  if (!rows) return Fail("error while searching: %w", rows.error());
  std::vector<Ranked> ranked;
  for (const auto& row : *rows) {
    if (auto one = rank(row, terms, whole, tag_terms)) ranked.push_back(std::move(*one));
  }
  page.Total = static_cast<std::int64_t>(ranked.size());
  if (after) {
    std::erase_if(ranked, [&](const Ranked& r) { return r.key <= *after; });
  }
  const auto first = static_cast<size_t>(options.First.Valid ? options.First.Int64 : kDefaultSearchPage);
  const size_t taken = std::min(first, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(taken), ranked.end(),
                    [](const Ranked& a, const Ranked& b) { return a.key < b.key; });
  if (ranked.size() > taken) page.Next = encodeCursor(ranked[taken - 1].key);
  ranked.resize(taken);

  std::vector<std::string> ids;
  ids.reserve(ranked.size());
  for (const auto& r : ranked) ids.push_back(r.key.id);
  auto books = db::GetBooksByID(tx, ids);
  if (!books) return Fail("error reading results while searching: %w", books.error());
  std::map<std::string, const db::BookDTO*> by_id;
  for (const auto& book : *books) by_id[book.ID] = &book;
  std::map<std::string, std::vector<std::string>> paths;
  for (auto& r : ranked) {
    const auto found = by_id.find(r.key.id);
    if (found == by_id.end()) continue;
    SearchResult result{toBook(*found->second), {}, std::move(r.matched)};
    if (result.Book.ParentID) {
      auto path = paths.find(*result.Book.ParentID);
      if (path == paths.end()) {
        auto names = db::GetBookFolderParents(tx, *result.Book.ParentID);
        if (!names) return Fail("error reading folder path while searching: %w", names.error());
        std::reverse(names->begin(), names->end());
        path = paths.emplace(*result.Book.ParentID, std::move(*names)).first;
      }
      result.Path = path->second;
    }
    page.Results.push_back(std::move(result));
  }
  return page;
}

}  // namespace

std::string FoldText(std::string_view text) {
  std::string out;
  fold(text, out, nullptr, nullptr);
  return out;
}

Result<std::vector<SearchTerm>> ParseSearch(std::string_view text) {
  if (text.size() > kMaxSearchBytes) return Fail(ErrSearchTooLong);
  std::vector<SearchTerm> terms;
  size_t i = 0;
  while (i < text.size()) {
    if (isSpace(text[i])) {
      ++i;
      continue;
    }
    SearchTerm term;
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      const size_t end = close == std::string_view::npos ? text.size() : close;
      term.Text = std::string(text.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? text.size() : close + 1;
      // A phrase of white space alone holds no term.
      if (std::ranges::all_of(term.Text, isSpace)) continue;
      std::ranges::replace(term.Text, '\0', ' ');
    } else {
      size_t end = i;
      while (end < text.size() && !isSpace(text[end])) ++end;
      const std::string_view word = text.substr(i, end - i);
      i = end;
      term.Tag = word.size() > 1 && word.front() == '#';
      term.Text = std::string(term.Tag ? word.substr(1) : word);
    }
    terms.push_back(std::move(term));
    if (terms.size() > kMaxSearchTerms) return Fail(ErrSearchTooLong);
  }
  if (terms.empty()) return Fail(ErrSearchEmpty);
  return terms;
}

Result<SearchPage> Search(std::string_view text, const SearchOptions& options) {
  auto terms = ParseSearch(text);
  if (!terms) return Fail("search text validation failed while searching: %w", terms.error());
  // One read transaction: the page is read from the state the ranking saw.
  return detail::inTransaction<SearchPage>(
      "error getting config while searching: %w", options.DB,
      [&](db::Transaction& tx) -> Result<SearchPage> { return search(tx, *terms, options); }, db::Access::kRead);
}

std::vector<TextSpan> SearchHighlights(std::string_view text, std::string_view field) {
  auto terms = ParseSearch(text);
  if (!terms) return {};
  std::string folded;
  std::vector<size_t> from;
  std::vector<size_t> to;
  fold(field, folded, &from, &to);
  std::vector<TextSpan> spans;
  for (const auto& term : *terms) {
    const std::string needle = FoldText(term.Text);
    if (needle.empty()) continue;
    for (size_t at = folded.find(needle); at != std::string::npos; at = folded.find(needle, at + 1)) {
      spans.push_back({from[at], to[at + needle.size() - 1]});
    }
  }
  std::ranges::sort(spans, {}, &TextSpan::Begin);
  std::vector<TextSpan> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.Begin <= merged.back().End) {
      merged.back().End = std::max(merged.back().End, span.End);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace sorvane
