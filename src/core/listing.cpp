/*
 * Lists bookmarks and tags, and adds or removes a bookmark's tags, running each call's checks and
 * database work through one connection or transaction from the frame helpers. Listing validates
 * paging, direction, order and query, returns an empty list early when nothing could match, and
 * converts the rows with toBooks. A tag change looks the bookmark up with bookForTags, changes the
 * tag rows and links, records history, and then rereads the bookmark inside the same transaction,
 * so the Book returned already shows the change.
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

// The bookmark `id` for a tag change; ErrBookNotFound unless exactly one
// bookmark row has that ID.
Result<Book> bookForTags(db::Transaction& tx, const std::string& id, errors::WrapFormat<0> message) {
  // A database error is wrapped with the caller's message. The empty-ID check comes after the
  // query, so even an empty ID costs one read before it fails.
  auto rows = db::GetBooks(tx, detail::byID(id, true, false));
  if (!rows) return Fail(message, rows.error());
  if (id.empty() || rows->size() != 1 || rows->front().IsFolder) return Fail(ErrBookNotFound);
  return toBook(rows->front());
}

}  // namespace

Result<std::vector<Book>> ListBooks(const ListBookOptions& options) {
  // With neither kind requested, the result is empty, without opening the database or validating
  // any option.
  if (!options.IncludeBookmarks && !options.IncludeFolders) return std::vector<Book>{};
  return detail::onConnection<std::vector<Book>>(
      "error getting config while listing bookmarks: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::vector<Book>> {
        if (auto ok = validateFirst(options.First); !ok) {
          return Fail("first validation failed while listing bookmarks: %w", ok.error());
        }
        if (auto ok = validateDirection(options.Direction); !ok) {
          return Fail("direction validation failed while listing bookmarks: %w", ok.error());
        }
        if (auto ok = validateOrder(options.Order); !ok) {
          return Fail("order validation failed while listing bookmarks: %w", ok.error());
        }
        if (auto ok = validateQuery(options.Query); !ok) {
          return Fail("query validation failed while listing bookmarks: %w", ok.error());
        }
        // Searching would cost time and memory in proportion to the text.
        if (options.Query.Valid && SearchMatchesNothing(options.Query.String)) return std::vector<Book>{};
        // After validation, the options are passed through unchanged; filtering, ordering and
        // paging happen in the storage layer.
        db::GetBooksArgs args{
            .IncludeBookmarks = options.IncludeBookmarks,
            .IncludeFolders = options.IncludeFolders,
            .ParentID = options.ParentID,
            .Query = options.Query,
            .Tags = options.Tags,
            .After = options.After,
            .Order = options.Order,
            .Direction = options.Direction,
            .First = options.First,
            .Health = options.Health,
        };
        auto rows = db::GetBooks(tx, args);
        if (!rows) return Fail("error while listing bookmarks: %w", rows.error());
        return toBooks(*rows);
      });
}

Result<std::vector<std::string>> ListTags(const ListTagsOptions& options) {
  return detail::onConnection<std::vector<std::string>>(
      "error getting config while listing tags: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::vector<std::string>> {
        if (auto ok = validateFirst(options.First); !ok) {
          return Fail("first validation failed while listing tags: %w", ok.error());
        }
        if (auto ok = validateDirection(options.Direction); !ok) {
          return Fail("direction validation failed while listing tags: %w", ok.error());
        }
        if (auto ok = validateQuery(options.Query); !ok) {
          return Fail("query validation failed while listing tags: %w", ok.error());
        }
        // The same early exit as in ListBooks: a query that can match nothing returns no tags.
        if (options.Query.Valid && SearchMatchesNothing(options.Query.String)) return std::vector<std::string>{};
        db::GetTagsArgs args{
            .Query = options.Query,
            .After = options.After,
            .Direction = options.Direction,
            .First = options.First,
        };
        auto tags = db::GetTags(tx, args);
        if (!tags) return Fail("error while listing tags: %w", tags.error());
        return std::move(*tags);
      });
}

Result<Book> AddTags(const std::string& id, const std::vector<std::string>& tags, const AddTagsOptions& options) {
  // Everything happens in one transaction, so the new tags, links, history and reread are all
  // written or none are.
  return detail::inTransaction<Book>(
      "error getting config while adding tag: %w", options.DB, [&](db::Transaction& tx) -> Result<Book> {
        auto book = bookForTags(tx, id, "error getting tags while adding tags: %w");
        if (!book) return Fail(book.error());
        // Validation sees the bookmark's current tags next to the requested ones; if it accepts an
        // empty list, nothing is written and the bookmark is returned as it is.
        if (auto ok = validateTags(tags, book->Tags); !ok) {
          return Fail("tags validation failed while adding tags: %w", ok.error());
        }
        if (!tags.empty()) {
          // Only the tags detail::newTags returns are created with db::AddTags, while every
          // requested tag is linked; history is given both lists.
          auto fresh = detail::newTags(tx, tags);
          if (!fresh) return Fail(fresh.error());
          if (auto ok = db::AddTags(tx, *fresh); !ok) return Fail("error while adding tags: %w", ok.error());
          if (auto ok = db::LinkTags(tx, id, tags); !ok) {
            return Fail("error linking tags while adding tags: %w", ok.error());
          }
          if (auto ok = detail::recordTagged(tx, *book, tags, *fresh); !ok) {
            return Fail("error recording history while adding tags: %w", ok.error());
          }
        }
        return detail::reread(tx, id, false, "error getting bookmarks while adding tags: %w");
      });
}

Result<Book> RemoveTags(const std::string& id, const std::vector<std::string>& tags, const RemoveTagsOptions& options) {
  return detail::inTransaction<Book>(
      "error getting config while removing tags: %w", options.DB, [&](db::Transaction& tx) -> Result<Book> {
        auto book = bookForTags(tx, id, "error getting bookmarks while removing tags: %w");
        if (!book) return Fail(book.error());
        // Every tag must already be on the bookmark, compared byte for byte and checked before any
        // write; one unknown tag fails the call with ErrTagNotFound and changes nothing.
        for (const auto& tag : tags) {
          if (std::find(book->Tags.begin(), book->Tags.end(), tag) == book->Tags.end()) return Fail(ErrTagNotFound);
        }
        // History is written from the bookmark as it was read before the unlink.
        if (auto ok = detail::recordUntagged(tx, *book, tags); !ok) {
          return Fail("error recording history while removing tags: %w", ok.error());
        }
        if (auto ok = db::UnlinkTags(tx, id, tags); !ok) {
          return Fail("error unlinking tags while removing tags: %w", ok.error());
        }
        // Only the removed tags are passed, and only after the unlink, so the cleanup sees their
        // links as they now stand.
        if (auto ok = db::CleanOrphanedTags(tx, tags); !ok) {
          return Fail("error cleaning orphaned tags while removing tags: %w", ok.error());
        }
        return detail::reread(tx, id, false, "error getting bookmarks while removing tags: %w");
      });
}

}  // namespace sorvane
