#pragma once

// The storage side of the ranked search: the rows that may match, found
// through the trigram index where a term allows it, and the rows of one page
// read whole. Which rows really match, and in which order, the core decides.

#include <string>
#include <vector>

#include "db/builder.hpp"
#include "db/db.hpp"

namespace sorvane::db {

// One text term of a search, already folded by the caller.
struct SearchTermArgs {
  // Texts of 3 or more characters to look up in the trigram index as
  // phrases, any of which may find a row; empty: the term is tested on
  // every row (LIKE on ASCII letters, and every row with other text).
  std::vector<std::string> Phrases;
  // The term itself, for the test on every row.
  std::string Text;
  // Tags whose text holds the term: a row carrying one of them matches.
  std::vector<std::string> Tags;
};

struct SearchArgs {
  std::vector<SearchTermArgs> Terms;
  // One entry per tag term: a row must carry one of the tags of each entry.
  std::vector<std::vector<std::string>> RequiredTags;
  // Dirty and Valid: only the rows below this folder, at any depth.
  NullString Folder;
};

// The rows that may match: every row that matches is among them. Only the
// columns id, url, name, description, parent_id and is_folder are read.
Result<std::vector<BookDTO>> SearchCandidates(Transaction& tx, const SearchArgs& args);
Result<Statement> searchCandidatesStatement(const SearchArgs& args);

// The IDs of the bookmarks that carry one of `tags`.
Result<std::vector<std::string>> TaggedBookIDs(Transaction& tx, const std::vector<std::string>& tags);

// The rows with these IDs, whole (tags and parent name), in no set order.
Result<std::vector<BookDTO>> GetBooksByID(Transaction& tx, const std::vector<std::string>& ids);

// `text` with \, % and _ escaped for LIKE ... ESCAPE '\'.
std::string EscapeLike(std::string_view text);

}  // namespace sorvane::db
