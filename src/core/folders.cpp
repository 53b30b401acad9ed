/*
 * Adds, changes and removes folders and lists the names of an item's parents, in the same pattern
 * as the bookmark operations: a detail helper given options.DB runs the body on a db::Transaction,
 * input is validated before any write, and changed rows are read back with detail::reread for
 * history. Folders differ in two ways. A move must not put a folder inside itself, and removal
 * takes the whole subtree, whose bookmarks' tag links and orphaned tags are handled around a
 * single tree delete.
 */
#include <algorithm>

#include "core/frame.hpp"
#include "core/history.hpp"
#include "core/sorvane.hpp"
#include "core/validate.hpp"
#include "db/db.hpp"

namespace sorvane {

using errors::Fail;

namespace {

// Whether `destination` is the folder `id` or lies inside its subtree. Fails
// with db::ErrFolderCycle when `id` is its own ancestor.
Result<bool> insideItself(db::Transaction& tx, const std::string& id, const std::string& destination) {
  // Example: with folder A holding B, moving A into A is caught here without a query, and moving A
  // into B is caught by the subtree search below.
  if (destination == id) return true;
  auto subtree = db::GetParentAndChildren(tx, id);
  if (!subtree) return Fail(subtree.error());
  return std::any_of(subtree->begin(), subtree->end(),
                     [&](const db::BookDTO& row) { return row.IsFolder && row.ID == destination; });
}

}  // namespace

Result<Book> AddFolder(const std::string& name, const AddFolderOptions& options) {
  return detail::inTransaction<Book>(
      "error getting config while adding folder: %w", options.DB, [&](db::Transaction& tx) -> Result<Book> {
        // The folder name goes through the same name check as a bookmark's.
        if (auto ok = validateName(NullString{name, true, true}); !ok) {
          return Fail("name validation failed while adding folder: %w", ok.error());
        }
        if (auto ok = validateParentID(tx, options.ParentID); !ok) {
          return Fail("parent ID validation failed while adding folder: %w", ok.error());
        }
        auto key = detail::endKey(tx, options.ParentID);
        if (!key) return Fail(key.error());
        auto id = db::AddFolder(tx, name, options.ParentID, *key);
        if (!id) return Fail("error while adding folder: %w", id.error());
        auto folder = detail::reread(tx, *id, true, "error getting folders while adding folder: %w");
        if (!folder) return folder;
        // A new folder has no tags, so history gets an empty list of created tags.
        if (auto ok = detail::recordAdded(tx, *folder, {}); !ok) {
          return Fail("error recording history while adding folder: %w", ok.error());
        }
        return folder;
      });
}

Result<Book> UpdateFolder(const std::string& id, const UpdateFolderOptions& options) {
  return detail::inTransaction<Book>(
      "error getting config while updating folder: %w", options.DB, [&](db::Transaction& tx) -> Result<Book> {
        // The folder's own ID goes through the parent-ID validation, so it must pass the same
        // check as a folder given as a parent.
        if (auto ok = validateParentID(tx, NullString{id, true, true}); !ok) {
          return Fail("bookmark ID validation failed while updating folder: %w", ok.error());
        }
        if (!options.Name.Dirty && !options.ParentID.Dirty && !options.PreviousBook.Dirty && !options.NextBook.Dirty) {
          return Fail(ErrNoUpdate);
        }
        if (options.Name.Dirty) {
          if (auto ok = validateName(options.Name); !ok) {
            return Fail("name validation failed while updating folder: %w", ok.error());
          }
        }
        if (options.ParentID.Dirty) {
          if (auto ok = validateParentID(tx, options.ParentID); !ok) {
            return Fail("parent ID validation failed while updating folder: %w", ok.error());
          }
          // A dirty ParentID that is not valid names no destination folder, so there is no subtree
          // to search.
          if (options.ParentID.Valid) {
            auto inside = insideItself(tx, id, options.ParentID.String);
            if (!inside) {
              // A cycle is named as it is; any other failure keeps its usual words.
              return Fail("parent ID validation failed while updating folder: %w",
                          inside.error().Is(db::ErrFolderCycle)
                              ? inside.error()
                              : errors::Error::New("error checking if folder exists while validating parent ID"));
            }
            if (*inside) {
              return Fail("parent ID validation failed while updating folder: %w", errors::Error(ErrFolderIntoItself));
            }
          }
        }
        // As for bookmarks, an empty key from validateOrdering together with a new parent gives
        // the folder the key detail::endKey makes for that parent.
        auto key = validateOrdering(tx, options.PreviousBook, options.NextBook);
        if (!key) return Fail("ordering validation failed while updating bookmark: %w", key.error());
        if (key->empty() && options.ParentID.Dirty) {
          key = detail::endKey(tx, options.ParentID);
          if (!key) return Fail(key.error());
        }
        // Read before and after the write so that detail::recordUpdated gets both states.
        auto before = detail::reread(tx, id, true, "error geting bookmarks while updating folder: %w");
        if (!before) return before;
        if (auto ok = db::UpdateFolder(tx, id, options.Name, options.ParentID, *key); !ok) {
          return Fail("error while updating folder: %w", ok.error());
        }
        auto after = detail::reread(tx, id, true, "error geting bookmarks while updating folder: %w");
        if (!after) return after;
        if (auto ok = detail::recordUpdated(tx, *before, *after); !ok) {
          return Fail("error recording history while updating folder: %w", ok.error());
        }
        return after;
      });
}

Result<void> RemoveFolder(const std::string& id, const RemoveFolderOptions& options) {
  return detail::execInTransaction(
      "error getting config while removing folder: %w", options.DB, [&](db::Transaction& tx) -> Result<void> {
        if (auto ok = validateParentID(tx, NullString{id, true, true}); !ok) {
          return Fail("parent ID validation failed while removing folder: %w", ok.error());
        }
        // The rows are read once and serve the history entry, the tag unlinking and the tag
        // clean-up after the tree is deleted.
        auto rows = db::GetParentAndChildren(tx, id);
        if (!rows) return Fail("error getting folder and children while removing folder: %w", rows.error());
        const std::vector<Book> items = toBooks(*rows);
        // The folder comes first, every row below it after.
        if (!items.empty()) {
          // Example: a folder with two bookmarks and one subfolder yields four items, and history
          // records the folder with a count of 3.
          if (auto ok = detail::recordRemovedFolder(tx, items.front(), items.size() - 1); !ok) {
            return Fail("error recording history while removing folder: %w", ok.error());
          }
        }
        // Tag links first: their foreign key holds the bookmarks in place.
        for (const Book& item : items) {
          if (item.IsFolder) continue;
          if (auto ok = db::UnlinkTags(tx, item.ID, item.Tags); !ok) {
            return Fail("error unlinking tags while removing folder: %w", ok.error());
          }
        }
        // The rows go in one statement rather than one by one from the
        // deepest up: the full-text index then takes one batch of changes
        // instead of a batch per row, and a large folder is gone in a
        // fraction of the time.
        if (auto ok = db::RemoveTree(tx, id); !ok) return Fail("error while removing folder: %w", ok.error());
        // Each removed bookmark's tags are cleaned only after the tree is gone; folders are
        // skipped.
        for (const Book& item : items) {
          if (item.IsFolder) continue;
          if (auto ok = db::CleanOrphanedTags(tx, item.Tags); !ok) {
            return Fail("error cleaning orphaned tags while removing folder: %w", ok.error());
          }
        }
        return {};
      });
}

Result<std::vector<std::string>> GetParentNames(const std::string& id, const GetParentNameOptions& options) {
  // Runs through inTransaction like the writes, but with db::Access::kRead.
  return detail::inTransaction<std::vector<std::string>>(
      "error getting config while getting parent names: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::vector<std::string>> {
        auto names = db::GetBookFolderParents(tx, id);
        if (!names) return Fail("error getting parent: %w", names.error());
        // No names at all is taken as an unknown ID; otherwise the list is returned in the reverse
        // of the order db::GetBookFolderParents gives.
        if (names->empty()) return Fail(ErrBookOrFolderNotFound);
        std::reverse(names->begin(), names->end());
        return std::move(*names);
      },
      db::Access::kRead);
}

}  // namespace sorvane
