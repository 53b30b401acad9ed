#pragma once

// The storage side of the ranked search: the rows that may match, found
// through the trigram index where a term allows it, and the rows of one page
// read whole. Which rows really match, and in which order, the core decides.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/builder.hpp"
#include "db/db.hpp"

namespace sorvane::db {

// One text term of a search, already folded by the caller.
struct SearchTermArgs {
  // Texts of 3 or more characters to look up in the trigram index as
  // phrases, any of which may find a row; empty: the term narrows nothing
  // here, and the caller tests it on every row it is handed.
  std::vector<std::string> Phrases;
  // The term itself, as the caller tests it.
  std::string Text;
  // Tags whose text holds the term: a row carrying one of them matches.
  std::vector<std::string> Tags;
};

// Which of the candidates a read hands out.
enum class SearchPart {
  kAll,
  // Those whose name holds every term, as the index finds it.
  kInName,
};

struct SearchArgs {
  std::vector<SearchTermArgs> Terms;
  // One entry per tag term: a row must carry one of the tags of each entry.
  std::vector<std::vector<std::string>> RequiredTags;
  // Dirty and Valid: only the rows below this folder, at any depth.
  NullString Folder;
  // kInName needs Phrases on every term.
  SearchPart Part = SearchPart::kAll;
};

// One candidate as read; the texts are valid during the call only. A row
// without a URL is a folder.
struct SearchRow {
  std::int64_t Key = 0;  // the row's key in the full-text index
  std::string_view ID;
  std::string_view Name;
  std::string_view URL;
  std::string_view Description;
  bool IsFolder = false;
};

// Calls `each` with every candidate of the part, in no set order: every row
// that matches is among them. A term with phrases and without tags only
// finds rows the index finds. Errors: "error building query while
// searching: %w", "error while searching: %w".
Result<void> ForEachSearchCandidate(Transaction& tx, const SearchArgs& args,
                                    const std::function<void(const SearchRow&)>& each);
// The keys of the candidates of the part, without reading the rows.
Result<std::vector<std::int64_t>> SearchCandidateKeys(Transaction& tx, const SearchArgs& args);
// The keys of the matches, as SearchCandidateKeys finds them, and of those
// the keys whose name holds every term, in one read of the index. Only for
// args whose every term has phrases and no tags, with no tag terms and no
// folder: the index alone decides those matches.
struct MatchKeys {
  std::vector<std::int64_t> All;
  std::vector<std::int64_t> InName;
};
Result<MatchKeys> SearchMatchKeys(Transaction& tx, const SearchArgs& args);
// The number of candidates of the part, without reading them.
Result<std::int64_t> CountSearchCandidates(Transaction& tx, const SearchArgs& args);
// What a statement of the candidates reads: the rows, or their number.
enum class Use { kRows, kKeys, kCount };
Result<Statement> searchCandidatesStatement(const SearchArgs& args, Use use);

// A row of the search's order: what ranks it within a tier.
struct SearchNameRow {
  std::int64_t Key = 0;  // the row's key in the full-text index
  std::string_view ID;
  std::string_view Name;  // as stored
  bool IsFolder = false;
  bool Plain = true;  // the name is ASCII, and in the index's order
};

// Calls `each` with the folders (or the bookmarks) whose name is plain
// ASCII, in the order of their names compared without ASCII case, then of
// their IDs, from the first name not before `from` compared alike, until
// `each` returns false. The texts are valid during the call only. Errors:
// "error while searching: %w".
Result<void> ForEachPlainSearchName(Transaction& tx, bool folders, std::string_view from,
                                    const std::function<bool(const SearchNameRow&)>& each);
// Calls `each` with every row whose name is not plain ASCII, in no set order.
Result<void> ForEachOtherSearchName(Transaction& tx, const std::function<void(const SearchNameRow&)>& each);
// Calls `each` with the row of each of `keys`, in no set order.
Result<void> ForEachSearchNameOf(Transaction& tx, const std::vector<std::int64_t>& keys,
                                 const std::function<void(const SearchNameRow&)>& each);
// Calls `each` with the key and URL of each row of `keys` that has a URL.
Result<void> ForEachSearchURL(Transaction& tx, const std::vector<std::int64_t>& keys,
                              const std::function<void(std::int64_t, std::string_view)>& each);

// The keys of the bookmarks that carry one of `tags`.
Result<std::vector<std::int64_t>> TaggedKeys(Transaction& tx, const std::vector<std::string>& tags);

// The rows with these IDs, whole (tags and parent name), in no set order.
Result<std::vector<BookDTO>> GetBooksByID(Transaction& tx, const std::vector<std::string>& ids);

}  // namespace sorvane::db
