#pragma once

// What each core operation writes to the history of changes: the kind, the
// two sentences (the change, and its undo) and the images undo needs. Each
// runs in the operation's own transaction.

#include <cstdint>
#include <string>
#include <vector>

#include "core/sorvane.hpp"
#include "core/transfer.hpp"
#include "db/db.hpp"
#include "db/import.hpp"

namespace sorvane::detail {

// `n` with a comma between each group of three digits: 4140 -> "4,140".
std::string withSeparators(std::int64_t n);

// After a bookmark or folder was added; `created` are the tags the add put
// into the tag table.
Result<void> recordAdded(db::Transaction& tx, const Book& added, const std::vector<std::string>& created);
// Before a bookmark is removed.
Result<void> recordRemovedBook(db::Transaction& tx, const Book& book);
// Before a folder and the `items` rows below it are removed.
Result<void> recordRemovedFolder(db::Transaction& tx, const Book& folder, std::size_t items);
// After a bookmark or folder read as `before` was updated to `after`;
// records nothing when no field changed.
Result<void> recordUpdated(db::Transaction& tx, const Book& before, const Book& after);
// After `tags` were put on `book`; `created` are those new to the tag table.
Result<void> recordTagged(db::Transaction& tx, const Book& book, const std::vector<std::string>& tags,
                          const std::vector<std::string>& created);
// Before `tags` are taken off `book`.
Result<void> recordUntagged(db::Transaction& tx, const Book& book, const std::vector<std::string>& tags);

// At the end of an import's writes, in its session: what `report` says was
// added, as one change.
Result<void> recordImport(db::Bulk& bulk, const ImportReport& report);

}  // namespace sorvane::detail
