// The ranked search. The storage layer narrows the rows down (through the
// trigram index for terms of three characters or more); the candidates are
// ranked here as they are read, keeping only the keys of one page after the
// cursor, so that a page never depends on the pages before it and costs no
// sort of every match.

#include "core/search.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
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
  // Bookmarks carrying a tag that holds the term, where the rows are tested
  // here rather than found by the index.
  std::unordered_set<std::int64_t> tagged;  // their keys
};

// A key of a row being read, before it is known to be kept.
struct KeyView {
  int tier = 0;
  int kind = 0;
  std::string_view name;
  std::string_view id;
};

std::strong_ordering compare(const KeyView& a, const Key& b) {
  if (const auto c = a.tier <=> b.tier; c != 0) return c;
  if (const auto c = a.kind <=> b.kind; c != 0) return c;
  if (const auto c = a.name.compare(b.name); c != 0) return c <=> 0;
  return a.id.compare(b.id) <=> 0;
}

// The first `limit` keys after the cursor, whatever order the rows come in:
// a heap of at most `limit` keys, the last of them on top, so that a row
// costs a comparison unless it is kept.
class Best {
 public:
  Best(size_t limit, std::optional<Key> after) : limit_(limit), after_(std::move(after)) {}

  void Offer(const KeyView& key) {
    if (after_ && compare(key, *after_) <= 0) return;
    if (heap_.size() == limit_ && compare(key, heap_.front()) >= 0) return;
    heap_.push_back(Key{key.tier, key.kind, std::string(key.name), std::string(key.id)});
    std::ranges::push_heap(heap_, std::less<>{});
    if (heap_.size() > limit_) {
      std::ranges::pop_heap(heap_, std::less<>{});
      heap_.pop_back();
    }
  }
  bool Full() const { return heap_.size() == limit_; }
  size_t Missing() const { return limit_ - heap_.size(); }
  void Clear() { heap_.clear(); }
  // Whether a full page holds only keys before `key`: then neither it nor
  // any key after it is kept.
  bool Before(const KeyView& key) const { return Full() && compare(key, heap_.front()) > 0; }
  // The keys kept, first first.
  std::vector<Key> Take() {
    std::ranges::sort_heap(heap_, std::less<>{});
    return std::move(heap_);
  }

 private:
  size_t limit_;
  std::optional<Key> after_;
  std::vector<Key> heap_;
};

void foldInto(std::string_view text, std::string& out) {
  // ASCII, nearly every text, is told and folded byte for byte by loops
  // without a branch, which the compiler makes wide; any other text goes
  // the long way.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  unsigned char high = 0;
  for (size_t i = 0; i < size; ++i) high |= in[i];
  if (high >= 0x80) {
    out.clear();
    fold(text, out, nullptr, nullptr);
    return;
  }
  out.resize(size);
  char* to = out.data();
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = in[i];
    to[i] = static_cast<char>(static_cast<unsigned char>(c - 'A') < 26 ? c + ('a' - 'A') : c);
  }
}

// Texts folded row after row into the same buffers.
struct FoldedRow {
  std::string name;
  std::string url;
  std::string description;
  std::string scratch;
};

}  // namespace

bool ContainsFolded(std::string_view text, std::string_view needle, std::string& scratch) {
  // Most texts are ASCII, whose folding is their lower case: they are
  // searched where they lie, eight bytes at a time, for the needle's first
  // byte. Past the first byte outside ASCII the text is folded whole; a
  // match before it is one in the folded text too, whose first bytes are
  // the same.
  if (needle.empty()) return true;
  const auto first = static_cast<unsigned char>(needle.front());
  if (first >= 0x80) {
    foldInto(text, scratch);
    return scratch.find(needle) != std::string::npos;
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto lower = [](unsigned char c) { return static_cast<unsigned char>(c - 'A') < 26 ? c + ('a' - 'A') : c; };
  const auto matchesAt = [&](size_t at) {
    if (at + needle.size() > text.size()) return false;
    // From the first byte: a byte past a match may look like one too.
    for (size_t i = 0; i < needle.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      if (c >= 0x80 || lower(c) != static_cast<unsigned char>(needle[i])) return false;
    }
    return true;
  };
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::uint64_t wanted = kOnes * first;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in + at, 8);
    if ((word & kHighs) != 0) break;
    // Upper-case letters gain 0x20: bit 7 of a byte plus 0x3F is set from
    // 'A' up, of a byte plus 0x25 from past 'Z' up.
    const std::uint64_t upper = (word + kOnes * 0x3F) & ~(word + kOnes * 0x25) & kHighs;
    const std::uint64_t diff = (word | (upper >> 2)) ^ wanted;
    // A byte of `diff` is zero where the first byte of the needle is.
    std::uint64_t zero = (diff - kOnes) & ~diff & kHighs;
    while (zero != 0) {
      if (matchesAt(at + static_cast<size_t>(std::countr_zero(zero) / 8))) return true;
      zero &= zero - 1;
    }
  }
  for (; at < text.size(); ++at) {
    const auto c = in[at];
    if (c >= 0x80) {
      foldInto(text, scratch);
      return scratch.find(needle) != std::string::npos;
    }
    if (lower(c) == first && matchesAt(at)) return true;
  }
  return false;
}

namespace {

bool inHost(std::string_view url, const std::vector<TextTerm>& terms, FoldedRow& folded) {
  foldInto(url, folded.url);
  const std::string_view host = hostOf(folded.url);
  return std::ranges::any_of(terms,
                             [&](const TextTerm& term) { return host.find(term.folded) != std::string_view::npos; });
}

// The tier of a folded name that holds every term.
Tier nameTier(std::string_view name, std::string_view whole) {
  if (name == whole) return Tier::kExactName;
  return name.starts_with(whole) ? Tier::kNamePrefix : Tier::kAllInName;
}

// The tier of a row tested on its folded text against every text term;
// nullopt when one is missing.
std::optional<Tier> testedTier(const db::SearchRow& row, const std::vector<TextTerm>& terms, const std::string& whole,
                               FoldedRow& folded) {
  // Most rows hold no term: they are searched as they are, and only a row
  // that matches has its name folded for its tier, and its URL for its host.
  bool all_in_name = true;
  for (const auto& term : terms) {
    const bool n = ContainsFolded(row.Name, term.folded, folded.scratch);
    if (!n && !ContainsFolded(row.URL, term.folded, folded.scratch) &&
        !ContainsFolded(row.Description, term.folded, folded.scratch) && !term.tagged.contains(row.Key)) {
      return std::nullopt;
    }
    all_in_name = all_in_name && n;
  }
  foldInto(row.Name, folded.name);
  if (terms.empty()) return Tier::kElsewhere;
  // A name that starts with the whole text holds every term.
  if (all_in_name) return nameTier(folded.name, whole);
  return inHost(row.URL, terms, folded) ? Tier::kHost : Tier::kElsewhere;
}

// The fields of a result that hold a term (its tags when a tag term kept it).
std::vector<std::string> matchedFields(const Book& book, const std::vector<TextTerm>& terms, bool tag_terms) {
  const std::string name = FoldText(book.Name);
  const std::string url = book.URL ? FoldText(*book.URL) : std::string();
  const std::string description = book.Description ? FoldText(*book.Description) : std::string();
  std::vector<std::string> tags;
  tags.reserve(book.Tags.size());
  for (const auto& tag : book.Tags) tags.push_back(FoldText(tag));
  std::array<bool, 4> found{false, false, false, tag_terms};
  for (const auto& term : terms) {
    found[0] = found[0] || name.find(term.folded) != std::string::npos;
    found[1] = found[1] || url.find(term.folded) != std::string::npos;
    found[2] = found[2] || description.find(term.folded) != std::string::npos;
    found[3] = found[3] || std::ranges::any_of(tags, [&](const std::string& tag) {
                 return tag.find(term.folded) != std::string::npos;
               });
  }
  constexpr std::array<std::string_view, 4> kFields{kMatchedName, kMatchedURL, kMatchedDescription, kMatchedTags};
  std::vector<std::string> matched;
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (found[i]) matched.emplace_back(kFields[i]);
  }
  return matched;
}

Result<std::vector<std::string>> allTags(db::Transaction& tx) {
  db::GetTagsArgs args;
  args.Direction = db::Direction::kAsc;
  return db::GetTags(tx, args);
}

bool isASCII(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Whether the index alone can tell which rows match: every term is ASCII,
// so the index's folding of letter case is the search's own, and long
// enough to be looked up.
bool indexedOnly(const db::SearchArgs& args, const std::vector<TextTerm>& terms) {
  return !terms.empty() && std::ranges::all_of(args.Terms, [](const db::SearchTermArgs& term) {
    return !term.Phrases.empty() && isASCII(term.Text);
  });
}

// Above this many matches a page is ranked in the order of the names'
// index rather than by reading every match.
constexpr size_t kInOrderAbove = 1000;

// The keys of the matches, asked about once for every row of the index: a
// bit for each key while the keys are dense, as the index hands them out.
class KeySet {
 public:
  explicit KeySet(std::vector<std::int64_t> keys) : sorted_(std::move(keys)) {
    std::ranges::sort(sorted_);
    constexpr std::int64_t kMaxBits = std::int64_t{1} << 24;
    if (!sorted_.empty() && sorted_.front() >= 0 && sorted_.back() < kMaxBits) {
      bits_.resize(static_cast<size_t>(sorted_.back()) + 1);
      for (const auto key : sorted_) bits_[static_cast<size_t>(key)] = true;
    }
  }
  bool contains(std::int64_t key) const {
    if (bits_.empty()) return std::ranges::binary_search(sorted_, key);
    return key >= 0 && std::cmp_less(key, bits_.size()) && bits_[static_cast<size_t>(key)];
  }

 private:
  std::vector<std::int64_t> sorted_;
  std::vector<bool> bits_;
};

// A match whose name holds not every term, in the order of names.
struct Pending {
  std::int64_t key = 0;
  int kind = 0;
  std::string name;
  std::string id;
};

// Below this many rows a part is read by key; above it, in the order of the
// names' index, which stops after the rows of the page.
constexpr size_t kReadByKeyBelow = 256;

// Offers the rows of a part whose name does not hold every term, in the
// order of the page, once their URLs tell their tier. False once no later
// row can join the page.
Result<bool> offerElsewhere(db::Transaction& tx, const std::vector<Pending>& rows, const std::vector<TextTerm>& terms,
                            const std::optional<Key>& after, Best& best, FoldedRow& folded) {
  std::vector<std::int64_t> keys;
  for (const auto& row : rows) {
    // Before the cursor in either tier: nothing to read.
    if (after && compare({static_cast<int>(Tier::kElsewhere), row.kind, row.name, row.id}, *after) <= 0) continue;
    keys.push_back(row.key);
  }
  std::unordered_set<std::int64_t> hosts;
  auto urls = db::ForEachSearchURL(tx, keys, [&](std::int64_t key, std::string_view url) {
    if (inHost(url, terms, folded)) hosts.insert(key);
  });
  if (!urls) return Fail(urls.error());
  for (const auto& row : rows) {
    if (best.Before({static_cast<int>(Tier::kHost), row.kind, row.name, row.id})) return false;
    const Tier tier = hosts.contains(row.key) ? Tier::kHost : Tier::kElsewhere;
    best.Offer({static_cast<int>(tier), row.kind, row.name, row.id});
  }
  return true;
}

// Ranks the matches `keys` (every term ASCII and indexed, no tag term, no
// folder) without reading every match: the index of names hands the rows
// of a tier out in the page's order, and a page stops after its last row.
// That order is the folded one for names in ASCII, whose folding is their
// lower case; the few other names are ranked one by one.
Result<void> collectInOrder(db::Transaction& tx, const db::SearchArgs& args, const std::vector<TextTerm>& terms,
                            const std::string& whole, const std::optional<Key>& after, Best& best,
                            const std::vector<std::int64_t>& keys, std::optional<std::vector<std::int64_t>> known) {
  // The matches in name, when the read of the matches did not tell them.
  Result<std::vector<std::int64_t>> in_name = std::vector<std::int64_t>{};
  if (known) {
    in_name = std::move(*known);
  } else {
    db::SearchArgs in_name_args = args;
    in_name_args.Part = db::SearchPart::kInName;
    in_name = db::SearchCandidateKeys(tx, in_name_args);
    if (!in_name) return Fail(in_name.error());
  }
  const KeySet names(*in_name);
  std::vector<std::int64_t> elsewhere_keys;
  for (const auto key : keys) {
    if (!names.contains(key)) elsewhere_keys.push_back(key);
  }
  const KeySet elsewhere(elsewhere_keys);
  FoldedRow folded;
  const auto offerInName = [&](int kind, const std::string& name, std::string_view id) {
    best.Offer({static_cast<int>(nameTier(name, whole)), kind, name, id});
  };

  std::vector<Pending> others;
  auto read = db::ForEachOtherSearchName(tx, [&](const db::SearchNameRow& row) {
    const int kind = row.IsFolder ? 0 : 1;
    if (names.contains(row.Key)) {
      offerInName(kind, FoldText(row.Name), row.ID);
    } else if (elsewhere.contains(row.Key)) {
      others.push_back({row.Key, kind, FoldText(row.Name), std::string(row.ID)});
    }
  });
  if (!read) return Fail(read.error());
  // In the page's order, which that of their index is not.
  std::ranges::sort(others, {}, [](const Pending& row) { return std::tie(row.kind, row.name, row.id); });
  if (auto offered = offerElsewhere(tx, others, terms, after, best, folded); !offered) {
    return Fail(offered.error());
  }

  // The names holding every term.
  if (in_name->size() < kReadByKeyBelow) {
    read = db::ForEachSearchNameOf(tx, *in_name, [&](const db::SearchNameRow& row) {
      if (!row.Plain) return;
      foldInto(row.Name, folded.name);
      offerInName(row.IsFolder ? 0 : 1, folded.name, row.ID);
    });
    if (!read) return Fail(read.error());
  } else if (!after || after->tier <= static_cast<int>(Tier::kAllInName)) {
    // Those starting with the whole text are one stretch of the index; the
    // others come in order until the page is full of rows before them.
    for (const bool folders : {true, false}) {
      read = db::ForEachPlainSearchName(tx, folders, whole, [&](const db::SearchNameRow& row) {
        foldInto(row.Name, folded.name);
        if (!folded.name.starts_with(whole)) return false;
        if (names.contains(row.Key)) offerInName(folders ? 0 : 1, folded.name, row.ID);
        return true;
      });
      if (!read) return Fail(read.error());
    }
    bool full = false;
    for (const bool folders : {true, false}) {
      const int kind = folders ? 0 : 1;
      read = db::ForEachPlainSearchName(tx, folders, "", [&](const db::SearchNameRow& row) {
        if (!names.contains(row.Key)) return true;
        foldInto(row.Name, folded.name);
        full = best.Before({static_cast<int>(Tier::kAllInName), kind, folded.name, row.ID});
        if (!full && !folded.name.starts_with(whole)) {
          best.Offer({static_cast<int>(Tier::kAllInName), kind, folded.name, row.ID});
        }
        return !full;
      });
      if (!read) return Fail(read.error());
      if (full) break;
    }
  }

  // The others, by their URLs, in the page's order.
  if (best.Before({static_cast<int>(Tier::kHost), 0, "", ""})) return {};
  std::vector<Pending> pending;
  if (elsewhere_keys.size() < kReadByKeyBelow) {
    read = db::ForEachSearchNameOf(tx, elsewhere_keys, [&](const db::SearchNameRow& row) {
      if (row.Plain) pending.push_back({row.Key, row.IsFolder ? 0 : 1, FoldText(row.Name), std::string(row.ID)});
    });
    if (!read) return Fail(read.error());
    std::ranges::sort(pending, {}, [](const Pending& row) { return std::tie(row.kind, row.name, row.id); });
    auto offered = offerElsewhere(tx, pending, terms, after, best, folded);
    if (!offered) return Fail(offered.error());
    return {};
  }
  // A few rows at a time: each batch of URLs is one statement.
  constexpr size_t kBatch = 32;
  bool more = true;
  for (const bool folders : {true, false}) {
    const int kind = folders ? 0 : 1;
    Result<bool> offered = true;
    read = db::ForEachPlainSearchName(tx, folders, "", [&](const db::SearchNameRow& row) {
      if (!elsewhere.contains(row.Key)) return true;
      foldInto(row.Name, folded.name);
      pending.push_back({row.Key, kind, folded.name, std::string(row.ID)});
      if (pending.size() < kBatch) return true;
      offered = offerElsewhere(tx, pending, terms, after, best, folded);
      pending.clear();
      more = offered && *offered;
      return more;
    });
    if (!read) return Fail(read.error());
    if (!offered) return Fail(offered.error());
    if (!more) return {};
  }
  auto offered = offerElsewhere(tx, pending, terms, after, best, folded);
  if (!offered) return Fail(offered.error());
  return {};
}

// Whether a text without a term the index can look up fills its page with
// names alone: the names hold every term in the best three tiers, and the
// index of names hands them out in the page's order. A page it fills needs
// none of the URLs or descriptions, which only a read of every row could
// test. False, with `best` emptied, when the page needs more than names.
Result<bool> fillFromNames(db::Transaction& tx, const std::vector<TextTerm>& terms, const std::string& whole,
                           const std::optional<Key>& after, Best& best) {
  if (after && after->tier > static_cast<int>(Tier::kAllInName)) return false;
  std::string folded;
  const auto inName = [&](std::string_view name) {
    return std::ranges::all_of(terms,
                               [&](const TextTerm& term) { return name.find(term.folded) != std::string_view::npos; });
  };
  // The few names outside ASCII, whose folding is not their index's.
  auto read = db::ForEachOtherSearchName(tx, [&](const db::SearchNameRow& row) {
    folded = FoldText(row.Name);
    if (inName(folded)) best.Offer({static_cast<int>(nameTier(folded, whole)), row.IsFolder ? 0 : 1, folded, row.ID});
  });
  if (!read) return Fail(read.error());
  // Those starting with the whole text, the first two tiers, are one
  // stretch of the index, and hold every term.
  for (const bool folders : {true, false}) {
    const int kind = folders ? 0 : 1;
    read = db::ForEachPlainSearchName(tx, folders, whole, [&](const db::SearchNameRow& row) {
      foldInto(row.Name, folded);
      if (!folded.starts_with(whole)) return false;
      const auto tier = static_cast<int>(nameTier(folded, whole));
      if (tier == static_cast<int>(Tier::kNamePrefix) && best.Before({tier, kind, folded, row.ID})) return false;
      best.Offer({tier, kind, folded, row.ID});
      return true;
    });
    if (!read) return Fail(read.error());
  }
  // Then the names holding every term elsewhere, until the page is full. A
  // rare text would read every name only to read every row after them: past
  // this many names, or once the bookmarks' names read so far promise no
  // full page within it, the rows are read at once instead.
  constexpr size_t kMaxNamesRead = 20000;
  constexpr size_t kNamesSampled = 2000;
  size_t names_read = 0;
  bool full = false;
  bool rare = false;
  for (const bool folders : {true, false}) {
    const int kind = folders ? 0 : 1;
    size_t sampled = 0;
    size_t found = 0;
    if (after && after->tier == static_cast<int>(Tier::kAllInName) && after->kind > kind) continue;
    // A page after a cursor in this tier starts at the cursor's name.
    const bool from_cursor = after && after->tier == static_cast<int>(Tier::kAllInName) && after->kind == kind;
    read = db::ForEachPlainSearchName(tx, folders, from_cursor ? after->name : "", [&](const db::SearchNameRow& row) {
      rare = ++names_read > kMaxNamesRead;
      if (!folders && ++sampled % kNamesSampled == 0) {
        // Names still to read at the rate so far: sampled / found per match.
        rare = rare || sampled / kNamesSampled * best.Missing() > kMaxNamesRead / kNamesSampled * found;
      }
      if (rare) return false;
      foldInto(row.Name, folded);
      if (folded.starts_with(whole) || !inName(folded)) return true;
      ++found;
      full = best.Before({static_cast<int>(Tier::kAllInName), kind, folded, row.ID});
      if (!full) best.Offer({static_cast<int>(Tier::kAllInName), kind, folded, row.ID});
      return !full;
    });
    if (!read) return Fail(read.error());
    if (full || rare) break;
  }
  if (best.Before({static_cast<int>(Tier::kHost), 0, "", ""})) return true;
  best.Clear();
  return false;
}

// Reads the candidates into `best` and returns how many match. Where every
// term is ASCII and long enough for the index, the index alone decides what
// matches, and the rows come in two parts: those whose name holds every term
// (the first three tiers), then the others; when the first part fills the
// page, the others are only counted. Any other text is tested here row by
// row.
Result<std::optional<std::int64_t>> collect(db::Transaction& tx, db::SearchArgs& args,
                                            const std::vector<TextTerm>& terms, const std::string& whole,
                                            const std::optional<Key>& after, Best& best) {
  const bool indexed = indexedOnly(args, terms);
  FoldedRow folded;
  std::int64_t total = 0;
  const bool narrowed = !args.RequiredTags.empty() || (args.Folder.Dirty && args.Folder.Valid) ||
                        std::ranges::any_of(args.Terms, [](const auto& term) { return !term.Phrases.empty(); });
  if (!indexed && !narrowed && !terms.empty()) {
    auto filled = fillFromNames(tx, terms, whole, after, best);
    if (!filled) return Fail(filled.error());
    if (*filled) return std::nullopt;
  }
  if (!indexed) {
    auto done = db::ForEachSearchCandidate(tx, args, [&](const db::SearchRow& row) {
      const auto tier = testedTier(row, terms, whole, folded);
      if (!tier) return;
      ++total;
      best.Offer({static_cast<int>(*tier), row.IsFolder ? 0 : 1, folded.name, row.ID});
    });
    if (!done) return Fail(done.error());
    return total;
  }
  if (args.RequiredTags.empty() && !(args.Folder.Dirty && args.Folder.Valid)) {
    // Without a term that a tag stands for, one read of the index tells the
    // matches and which of them hold every term in the name.
    const bool by_index = std::ranges::none_of(args.Terms, [](const auto& term) { return !term.Tags.empty(); });
    std::optional<std::vector<std::int64_t>> in_name;
    Result<std::vector<std::int64_t>> keys = std::vector<std::int64_t>{};
    if (by_index) {
      auto found = db::SearchMatchKeys(tx, args);
      if (!found) return Fail(found.error());
      keys = std::move(found->All);
      in_name = std::move(found->InName);
    } else {
      keys = db::SearchCandidateKeys(tx, args);
      if (!keys) return Fail(keys.error());
    }
    if (keys->size() > kInOrderAbove) {
      auto ranked = collectInOrder(tx, args, terms, whole, after, best, *keys, std::move(in_name));
      if (!ranked) return Fail(ranked.error());
      return static_cast<std::int64_t>(keys->size());
    }
  }
  // The keys of the rows in name, so that the second part, read through
  // the same index query as the count, passes over them.
  std::unordered_set<std::int64_t> in_name;
  bool counted = true;
  args.Part = db::SearchPart::kInName;
  if (!after || after->tier <= static_cast<int>(Tier::kAllInName)) {
    auto done = db::ForEachSearchCandidate(tx, args, [&](const db::SearchRow& row) {
      ++total;
      in_name.insert(row.Key);
      foldInto(row.Name, folded.name);
      best.Offer({static_cast<int>(nameTier(folded.name, whole)), row.IsFolder ? 0 : 1, folded.name, row.ID});
    });
    if (!done) return Fail(done.error());
  } else {
    // A cursor past the first three tiers: their rows are only passed over.
    auto keys = db::SearchCandidateKeys(tx, args);
    if (!keys) return Fail(keys.error());
    in_name.insert(keys->begin(), keys->end());
    total += static_cast<std::int64_t>(keys->size());
  }
  args.Part = db::SearchPart::kAll;
  if (best.Full()) {
    counted = false;
  } else {
    auto done = db::ForEachSearchCandidate(tx, args, [&](const db::SearchRow& row) {
      if (in_name.contains(row.Key)) return;
      ++total;
      const bool in_host = inHost(row.URL, terms, folded);
      foldInto(row.Name, folded.name);
      best.Offer(
          {static_cast<int>(in_host ? Tier::kHost : Tier::kElsewhere), row.IsFolder ? 0 : 1, folded.name, row.ID});
    });
    if (!done) return Fail(done.error());
  }
  if (counted) return total;
  auto count = db::CountSearchCandidates(tx, args);
  if (!count) return Fail(count.error());
  return *count;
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
    const bool accented = !isASCII(term.Text);
    for (const std::string& phrase : {folded, accented ? term.Text : folded}) {
      if (characters(phrase) >= 3 && std::ranges::find(term_args.Phrases, phrase) == term_args.Phrases.end()) {
        term_args.Phrases.push_back(phrase);
      }
    }
    if (characters(folded) < 3) term_args.Phrases.clear();
    for (size_t i = 0; i < tags->size(); ++i) {
      if (folded_tags[i].find(folded) != std::string::npos) term_args.Tags.push_back((*tags)[i]);
    }
    terms.push_back(TextTerm{folded, {}});
    args.Terms.push_back(std::move(term_args));
    whole += (whole.empty() ? "" : " ") + folded;
  }
  // Rows that are tested here need to know who carries the tags that hold
  // a term; rows that the index finds get them from the storage layer.
  const bool tested = !indexedOnly(args, terms);
  for (size_t i = 0; tested && i < terms.size(); ++i) {
    auto keys = db::TaggedKeys(tx, args.Terms[i].Tags);
    if (!keys) return Fail("error reading tags while searching: %w", keys.error());
    terms[i].tagged.insert(keys->begin(), keys->end());
  }

  const auto first = static_cast<size_t>(options.First.Valid ? options.First.Int64 : kDefaultSearchPage);
  // One more than a page: whether a next page exists.
  Best best(first + 1, after);
  auto total = collect(tx, args, terms, whole, after, best);
  if (!total) return Fail("error while searching: %w", total.error());
  page.Total = *total;
  std::vector<Key> keys = best.Take();
  if (keys.size() > first) {
    page.Next = encodeCursor(keys[first - 1]);
    keys.resize(first);
  }

  std::vector<std::string> ids;
  ids.reserve(keys.size());
  for (const auto& key : keys) ids.push_back(key.id);
  auto books = db::GetBooksByID(tx, ids);
  if (!books) return Fail("error reading results while searching: %w", books.error());
  std::map<std::string, const db::BookDTO*> by_id;
  for (const auto& book : *books) by_id[book.ID] = &book;
  std::map<std::string, std::vector<std::string>> paths;
  for (const auto& key : keys) {
    const auto found = by_id.find(key.id);
    if (found == by_id.end()) continue;
    SearchResult result{toBook(*found->second), {}, {}};
    result.Matched = matchedFields(result.Book, terms, tag_terms);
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
