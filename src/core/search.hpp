#pragma once

// The ranked search of the whole collection: words in any order, "quoted
// phrases", #tag terms, best matches first, paged by a cursor. The listing
// search of ListBooks stays as it is beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sorvane.hpp"

namespace sorvane {

// A text with no term in it: empty, white space, or quotes around nothing.
inline const errors::Sentinel ErrSearchEmpty{"search text is empty"};
// More than kMaxSearchBytes bytes or kMaxSearchTerms terms.
inline const errors::Sentinel ErrSearchTooLong{"search text too long"};
// A cursor that no search handed out.
inline const errors::Sentinel ErrInvalidCursor{"invalid cursor"};

inline constexpr size_t kMaxSearchBytes = 1024;
inline constexpr size_t kMaxSearchTerms = 32;
// The page size when the options set none.
inline constexpr std::int64_t kDefaultSearchPage = 25;

struct SearchOptions {
  NullString DB;
  NullString Folder;  // only items below this folder, at any depth
  NullInt64 First;    // page size; kDefaultSearchPage when not set
  NullString After;   // the Next of the previous page

// Each builder twice, as in sorvane.hpp: on a named record it returns the
// record, on a temporary the changed record by value.
#define SORVANE_SEARCH_SETTER(Name, Params, ...) \
  SearchOptions& Name Params& {                  \
    __VA_ARGS__;                                 \
    return *this;                                \
  }                                              \
  SearchOptions Name Params&& {                  \
    __VA_ARGS__;                                 \
    return std::move(*this);                     \
  }
  SORVANE_SEARCH_SETTER(WithDB, (std::string value), DB = null::From(std::move(value)))
  SORVANE_SEARCH_SETTER(WithFolder, (std::string value), Folder = null::From(std::move(value)))
  SORVANE_SEARCH_SETTER(WithFirst, (std::int64_t value), First = null::From(value))
  SORVANE_SEARCH_SETTER(WithAfter, (std::string value), After = null::From(std::move(value)))
#undef SORVANE_SEARCH_SETTER
};

inline SearchOptions DefaultSearchOptions() { return {}; }

// The field names of SearchResult::Matched, in the order they are listed.
inline constexpr std::string_view kMatchedName = "name";
inline constexpr std::string_view kMatchedURL = "url";
inline constexpr std::string_view kMatchedDescription = "description";
inline constexpr std::string_view kMatchedTags = "tags";

struct SearchResult {
  sorvane::Book Book;
  std::vector<std::string> Path;     // folder names from the top down to the item's folder
  std::vector<std::string> Matched;  // the fields a term was found in

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchPage {
  std::vector<SearchResult> Results;
  std::optional<std::string> Next;  // the cursor of the next page; none after the last
  // Matches on all pages together; none when only a full read of every
  // row could count them (a text with no word of three characters whose
  // page the names alone fill).
  std::optional<std::int64_t> Total;

  friend bool operator==(const SearchPage&, const SearchPage&) = default;
};

// One term of a search text as typed.
struct SearchTerm {
  std::string Text;  // without the # of a tag term, without the quotes of a phrase
  bool Tag = false;

  friend bool operator==(const SearchTerm&, const SearchTerm&) = default;
};

// The terms of `text`: split at white space; "double quotes" keep a phrase
// together (an unclosed quote runs to the end); a word "#name" is a tag
// term. ErrSearchEmpty when there is no term; ErrSearchTooLong past the
// limits above.
Result<std::vector<SearchTerm>> ParseSearch(std::string_view text);

// `text` as the search compares it: letters in lower case, accents and
// other combining marks taken off the letters of alphabetic scripts (below
// U+3000; kana and Hangul keep theirs). Bytes that are not UTF-8 stay as
// they are.
std::string FoldText(std::string_view text);
// Whether `needle`, already folded, is in `text` once folded; `scratch`
// holds the folded text when it has to be made.
bool ContainsFolded(std::string_view text, std::string_view needle, std::string& scratch);

// Every item whose name, URL, description or tags hold each text term (as
// a substring, compared folded) and that carries the tag of each tag term
// (compared folded), best first. Errors: ErrSearchEmpty, ErrSearchTooLong,
// ErrFirstTooSmall, ErrInvalidCursor, ErrFolderNotFound, and the storage
// layer's, each wrapped in "... while searching: %w".
Result<SearchPage> Search(std::string_view text, const SearchOptions& options = {});

// A byte range [Begin, End) of a text.
struct TextSpan {
  size_t Begin = 0;
  size_t End = 0;

  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Where the terms of the search `text` occur in `field` (its text terms,
// and the names of its tag terms), compared as the search compares: byte
// ranges of `field`, in order, overlapping ones merged. None when `text`
// has no terms.
std::vector<TextSpan> SearchHighlights(std::string_view text, std::string_view field);

}  // namespace sorvane
