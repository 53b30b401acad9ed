/*
 * Adds, reads, changes and removes single bookmarks. Each operation hands its body to a detail
 * helper together with options.DB and the message used when the configuration cannot be got, and
 * the body works on the db::Transaction it receives. Changes keep one order: validate the input,
 * write through the db layer, read the stored row back with detail::reread, and record the change
 * in history from those rows. Every failure is wrapped in a "while ... bookmark" message around
 * its cause.
 */
#include "core/frame.hpp"
#include "core/history.hpp"
#include "core/sorvane.hpp"
#include "core/validate.hpp"
#include "db/db.hpp"

namespace sorvane {

using errors::Fail;

Result<Book> AddBook(const std::string& url, const AddBookOptions& options) {
  return detail::inTransaction<Book>(
      "error getting config while adding bookmark: %w", options.DB, [&](db::Transaction& tx) -> Result<Book> {
        // Without a name of its own the bookmark is named by its URL, and that name is then
        // validated like any other.
        const NullString name = options.Name.Valid ? options.Name : NullString{url, true, true};
        if (auto ok = validateURL(NullString{url, true, true}); !ok) {
          return Fail("URL validation failed while adding bookmark: %w", ok.error());
        }
        if (auto ok = validateName(name); !ok)
          return Fail("name validation failed while adding bookmark: %w", ok.error());
        if (auto ok = validateDescription(options.Description); !ok) {
          return Fail("description validation failed while adding bookmark: %w", ok.error());
        }
        if (auto ok = validateParentID(tx, options.ParentID); !ok) {
          return Fail("parent ID validation failed while adding bookmark: %w", ok.error());
        }
        // All validation runs before anything is written, in this order: URL, name, description,
        // parent, tags; the first failure is the one reported.
        if (auto ok = validateTags(options.Tags, {}); !ok) {
          return Fail("tags validation failed while adding bookmark: %w", ok.error());
        }
        // The new row's order key comes from detail::endKey for the chosen parent, the same call
        // used when a moved bookmark or folder is given no explicit place.
        auto key = detail::endKey(tx, options.ParentID);
        if (!key) return Fail(key.error());
        auto id = db::AddBook(tx, url, name.String, *key, options.Description, options.ParentID);
        if (!id) return Fail("error while adding bookmark: %w", id.error());

        // Without tags the lookup would list every tag only to insert none.
        std::vector<std::string> created;
        if (!options.Tags.empty()) {
          // Only the tags detail::newTags returns are added as new rows; all requested tags are
          // then linked, and the fresh ones go to history as created.
          auto fresh = detail::newTags(tx, options.Tags);
          if (!fresh) return Fail("error getting tags while adding bookmark: %w", fresh.error());
          if (auto ok = db::AddTags(tx, *fresh); !ok)
            return Fail("error adding tags while adding bookmark: %w", ok.error());
          if (auto ok = db::LinkTags(tx, *id, options.Tags); !ok) {
            return Fail("error linking tags while adding bookmark: %w", ok.error());
          }
          created = std::move(*fresh);
        }
        // The bookmark is read back after its tags are linked, so both the result and the history
        // entry show the stored row with its tags.
        auto book = detail::reread(tx, *id, false, "error getting bookmarks while adding bookmark: %w");
        if (!book) return book;
        if (auto ok = detail::recordAdded(tx, *book, created); !ok) {
          return Fail("error recording history while adding bookmark: %w", ok.error());
        }
        return book;
      });
}

Result<Book> GetBook(const std::string& id, const GetBookOptions& options) {
  return detail::onConnection<Book>("error getting config while getting bookmark: %w", options.DB,
                                    [&](db::Transaction& tx) -> Result<Book> {
                                      // An empty ID fails as not found without any query.
                                      if (id.empty()) return Fail(ErrBookOrFolderNotFound);
                                      auto rows = db::GetBooks(tx, detail::byID(id, true, true));
                                      if (!rows)
                                        return Fail("error getting bookmarks while getting bookmark: %w", rows.error());
                                      if (rows->empty()) return Fail(ErrBookOrFolderNotFound);
                                      // Only the first matching row is turned into the result.
                                      return toBook(rows->front());
                                    });
}

Result<Book> UpdateBook(const std::string& id, const UpdateBookOptions& options) {
  return detail::inTransaction<Book>(
      "error getting config while updating bookmark: %w", options.DB, [&](db::Transaction& tx) -> Result<Book> {
        if (auto ok = validateBookID(tx, id); !ok) {
          return Fail("bookmark ID validation failed while updating bookmark: %w", ok.error());
        }
        // A call that marks no field dirty fails with ErrNoUpdate, after the ID check and before
        // any field is validated.
        if (!options.Name.Dirty && !options.URL.Dirty && !options.Description.Dirty && !options.ParentID.Dirty &&
            !options.PreviousBook.Dirty && !options.NextBook.Dirty) {
          return Fail(ErrNoUpdate);
        }
        // Only fields marked dirty are validated.
        if (options.Name.Dirty) {
          if (auto ok = validateName(options.Name); !ok) {
            return Fail("name validation failed while updating bookmark: %w", ok.error());
          }
        }
        if (options.URL.Dirty) {
          if (auto ok = validateURL(options.URL); !ok) {
            return Fail("URL validation failed while updating bookmark: %w", ok.error());
          }
        }
        if (options.Description.Dirty) {
          if (auto ok = validateDescription(options.Description); !ok) {
            return Fail("description validation failed while updating bookmark: %w", ok.error());
          }
        }
        if (options.ParentID.Dirty) {
          if (auto ok = validateParentID(tx, options.ParentID); !ok) {
            return Fail("parent ID validation failed while updating bookmark: %w", ok.error());
          }
        }
        // validateOrdering turns PreviousBook and NextBook into an order key; when that key is
        // empty and the parent changes, the key comes from detail::endKey for the new parent
        // instead, and otherwise the empty key goes to db::UpdateBook as it is.
        auto key = validateOrdering(tx, options.PreviousBook, options.NextBook);
        if (!key) return Fail("ordering validation failed while updating bookmark: %w", key.error());
        if (key->empty() && options.ParentID.Dirty) {
          key = detail::endKey(tx, options.ParentID);
          if (!key) return Fail(key.error());
        }
        // The row is read before and after the write so that detail::recordUpdated gets both
        // states.
        auto before = detail::reread(tx, id, false, "error getting bookmarks while updating bookmark: %w");
        if (!before) return before;
        db::UpdateBookArgs args{
            .Name = options.Name,
            .URL = options.URL,
            .Description = options.Description,
            .ParentID = options.ParentID,
            .Order = *key,
        };
        if (auto ok = db::UpdateBook(tx, id, args); !ok) return Fail("error while updating bookmark: %w", ok.error());
        auto after = detail::reread(tx, id, false, "error getting bookmarks while updating bookmark: %w");
        if (!after) return after;
        if (auto ok = detail::recordUpdated(tx, *before, *after); !ok) {
          return Fail("error recording history while updating bookmark: %w", ok.error());
        }
        return after;
      });
}

Result<void> RemoveBook(const std::string& id, const RemoveBookOptions& options) {
  return detail::execInTransaction(
      "error getting config while removing bookmark: %w", options.DB, [&](db::Transaction& tx) -> Result<void> {
        if (auto ok = validateBookID(tx, id); !ok) {
          return Fail("bookmark ID validation failed while removing bookmark: %w", ok.error());
        }
        // The bookmark is read, and its history recorded, while the row still exists; its tag list
        // is also what the unlinking and the tag clean-up below work on.
        auto book = detail::reread(tx, id, false, "error getting bookmarks while removing bookmark: %w");
        if (!book) return Fail(book.error());
        if (auto ok = detail::recordRemovedBook(tx, *book); !ok) {
          return Fail("error recording history while removing bookmark: %w", ok.error());
        }
        // Tag links first: their foreign key holds the row in place.
        if (auto ok = db::UnlinkTags(tx, id, book->Tags); !ok) {
          return Fail("error unlinking tags while removing bookmark: %w", ok.error());
        }
        if (auto ok = db::RemoveBook(tx, id); !ok) return Fail("error while removing bookmark: %w", ok.error());
        // Only the removed bookmark's own tags are passed to CleanOrphanedTags, after its links
        // are gone.
        if (auto ok = db::CleanOrphanedTags(tx, book->Tags); !ok) {
          return Fail("error cleaning orphaned tags while removing bookmark: %w", ok.error());
        }
        return {};
      });
}

}  // namespace sorvane
