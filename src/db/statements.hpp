#pragma once

// The statement of every storage operation, assembled but not run. The
// operations in db.hpp run these; keeping them apart lets their exact texts
// be checked without a database.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/builder.hpp"
#include "db/db.hpp"

namespace sorvane::db {

// The SELECT of bookmark rows (aliased child) with their parent's name in
// the column `parent_name_column` and their comma-joined tags.
// `table_order`: the rows are read in the table's order, through no index.
std::string selectBooks(std::string_view parent_name_column, bool table_order = false);

// Fails when `args.Order` or `args.Direction` is not one of its values.
Result<Statement> getBooksStatement(const GetBooksArgs& args);
// The same listing, its search tested on each row, among the first `window`
// rows in its order that pass its other filters only. Holding a whole page,
// it is the listing's page: no row outside the window comes before it.
Result<Statement> searchWindowStatement(const GetBooksArgs& args, std::int64_t window);
// The windows a paged search should look through in its order, one after
// the other, before it asks the index: none unless the text is found so
// often that the index would read and sort far more rows than the windows
// hold. Costs two short statements; a failing one gives none.
std::vector<std::int64_t> SearchWindows(Transaction& tx, const GetBooksArgs& args);

// The bookmarks at any of `urls`, letter case aside (GetBooksByURL).
Statement getBooksByURLStatement(const std::vector<std::string>& urls);

Statement addBookStatement(const std::string& id, const std::string& url, const std::string& name,
                           const std::string& order, const NullString& description, const NullString& parent_id);
Statement addFolderStatement(const std::string& id, const std::string& name, const NullString& parent_id,
                             const std::string& order);
Statement updateBookStatement(const std::string& id, const UpdateBookArgs& args);
Statement updateFolderStatement(const std::string& id, const NullString& name, const NullString& parent_id,
                                const std::string& order);
Statement removeStatement(const std::string& id, bool is_folder);
Statement maxOrderStatement(const NullString& parent_id);
Statement nextOrderStatement(const NullString& parent_id, const std::string& key);
Statement prevOrderStatement(const NullString& parent_id, const std::string& key);
Statement bookFolderExistsStatement(const std::string& id, bool is_folder);

Statement addTagsStatement(const std::vector<std::string>& tags);
Statement linkTagsStatement(const std::string& id, const std::vector<std::string>& tags);
Statement unlinkTagsStatement(const std::string& id, const std::vector<std::string>& tags);
Statement cleanOrphanedTagsStatement(const std::vector<std::string>& tags);
Statement getTagsStatement(const GetTagsArgs& args);

Statement getParentAndChildrenStatement(const std::string& id);
Statement getBookFolderParentsStatement(const std::string& id);
Statement removeTreeStatement(const std::string& id);

}  // namespace sorvane::db
