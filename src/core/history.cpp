/*
 * Builds the history record for each core operation. The local begin opens a change with a kind
 * and its two sentences, and each record function then attaches row, link, tag or tree images
 * through the db history calls: the before side for what existed before the change, the after side
 * for what the change wrote. Every function writes through the caller's transaction, so the record
 * commits or rolls back with the operation itself. A failure from any db call is returned at once,
 * and the images after it are not written.
 */
#include "core/history.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/history.hpp"

namespace sorvane::detail {

namespace {

using errors::Fail;

std::string_view noun(const Book& book) { return book.IsFolder ? "folder" : "bookmark"; }

std::string tagList(const std::vector<std::string>& tags) {
  // For example, {"a"} gives "tag a" and {"a", "b"} gives "tags a, b".
  return fmt::format("{} {}", tags.size() == 1 ? "tag" : "tags", fmt::join(tags, ", "));
}

std::string folderName(const std::optional<std::string>& name) {
  // A name "Work" gives "folder Work", and no name gives "the top level".
  return name ? "folder " + *name : std::string("the top level");
}

Result<std::int64_t> begin(db::Transaction& tx, std::string_view kind, const Book& book, const std::string& summary,
                           const std::string& undo_summary) {
  // Named as the browser host names the operations: "add-book", "remove-folder".
  return db::RecordChange(tx, fmt::format("{}-{}", kind, book.IsFolder ? "folder" : "book"), summary, undo_summary);
}

}  // namespace

std::string withSeparators(std::int64_t n) {
  // Works on the digits of the absolute value and puts the sign back afterwards. For 1234567, a
  // comma goes in at position 4 and then at 1, giving "1,234,567".
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

Result<void> recordAdded(db::Transaction& tx, const Book& added, const std::vector<std::string>& created) {
  auto change = begin(tx, "add", added, fmt::format("Added {} {}", noun(added), added.Name),
                      fmt::format("Removed {} {}", noun(added), added.Name));
  if (!change) return Fail(change.error());
  if (auto ok = db::RecordRows(tx, *change, db::Side::kAfter, {added.ID}); !ok) return ok;
  // Only tags the add put into the tag table are recorded. An add that created none writes no tag
  // image.
  if (created.empty()) return {};
  return db::RecordTags(tx, *change, db::Side::kAfter, created);
}

Result<void> recordRemovedBook(db::Transaction& tx, const Book& book) {
  auto change = begin(tx, "remove", book, fmt::format("Removed bookmark {}", book.Name),
                      fmt::format("Restored bookmark {}", book.Name));
  if (!change) return Fail(change.error());
  if (auto ok = db::RecordRows(tx, *change, db::Side::kBefore, {book.ID}); !ok) return ok;
  // A bookmark without tags has no link or tag images to record.
  if (book.Tags.empty()) return {};
  if (auto ok = db::RecordLinks(tx, *change, db::Side::kBefore, book.ID, book.Tags); !ok) return ok;
  return db::RecordTags(tx, *change, db::Side::kBefore, book.Tags);
}

Result<void> recordRemovedFolder(db::Transaction& tx, const Book& folder, std::size_t items) {
  // For example, 0 items adds nothing, 1 gives " and 1 item", and 4140 gives " and 4,140 items".
  const std::string content = items == 0 ? std::string()
                                         : fmt::format(" and {} {}", withSeparators(static_cast<std::int64_t>(items)),
                                                       items == 1 ? "item" : "items");
  auto change = begin(tx, "remove", folder, fmt::format("Removed folder {}{}", folder.Name, content),
                      fmt::format("Restored folder {}{}", folder.Name, content));
  if (!change) return Fail(change.error());
  // The folder and everything below it is recorded as one tree image, not row by row.
  return db::RecordTree(tx, *change, db::Side::kBefore, folder.ID);
}

Result<void> recordUpdated(db::Transaction& tx, const Book& before, const Book& after) {
  const bool renamed = before.Name != after.Name;
  const bool url = before.URL != after.URL;
  const bool description = before.Description != after.Description;
  const bool moved = before.ParentID != after.ParentID;
  // Order keys are compared only within the same parent. When the row moved, a different key is
  // part of the move, not a reorder.
  const bool reordered = !moved && before.Order != after.Order;
  if (!renamed && !url && !description && !moved && !reordered) return {};

  const std::string_view what = noun(after);
  std::string summary, undo_summary;
  // Each single-field change gets its own sentence. Any mix of fields falls to the generic list in
  // the last branch.
  if (renamed && !url && !description && !moved && !reordered) {
    summary = fmt::format("Renamed {} {} to {}", what, before.Name, after.Name);
    undo_summary = fmt::format("Renamed {} {} back to {}", what, after.Name, before.Name);
  } else if (moved && !renamed && !url && !description) {
    summary = fmt::format("Moved {} {} to {}", what, after.Name, folderName(after.ParentName));
    undo_summary = fmt::format("Moved {} {} back to {}", what, after.Name, folderName(before.ParentName));
  } else if (reordered && !renamed && !url && !description) {
    summary = fmt::format("Reordered {} {}", what, after.Name);
    undo_summary = fmt::format("Moved {} {} back to its place", what, after.Name);
  } else if (url && !renamed && !description && !moved && !reordered) {
    summary = fmt::format("Changed the URL of {} {} to {}", what, after.Name, after.URL.value_or(""));
    undo_summary = fmt::format("Changed the URL of {} {} back to {}", what, after.Name, before.URL.value_or(""));
  } else {
    std::vector<std::string_view> fields;
    if (renamed) fields.emplace_back("name");
    if (url) fields.emplace_back("URL");
    if (description) fields.emplace_back("description");
    if (moved) fields.emplace_back("folder");
    if (reordered) fields.emplace_back("place");
    // `fields` cannot be empty here, because the early return left at least one flag set. For
    // example, name, URL and folder give "name, URL and folder".
    std::string list(fields.front());
    for (size_t i = 1; i < fields.size(); ++i)
      list += fmt::format("{}{}", i + 1 == fields.size() ? " and " : ", ", fields[i]);
    summary = fmt::format("Changed the {} of {} {}", list, what, after.Name);
    undo_summary = fmt::format("Changed the {} of {} {} back", list, what, after.Name);
  }
  auto change = begin(tx, "update", after, summary, undo_summary);
  if (!change) return Fail(change.error());
  // The earlier values are passed explicitly because the row already holds the after values when
  // this runs.
  const db::RowValues values{
      .ParentID = null::NullStringFromPtr(before.ParentID),
      .Name = before.Name,
      .URL = null::NullStringFromPtr(before.URL),
      .Description = null::NullStringFromPtr(before.Description),
      .Order = before.Order,
  };
  if (auto ok = db::RecordEarlierRow(tx, *change, before.ID, values); !ok) return ok;
  return db::RecordRows(tx, *change, db::Side::kAfter, {after.ID});
}

Result<void> recordTagged(db::Transaction& tx, const Book& book, const std::vector<std::string>& tags,
                          const std::vector<std::string>& created) {
  // An empty tag list records no change at all.
  if (tags.empty()) return {};
  auto change = db::RecordChange(tx, "add-tags", fmt::format("Tagged bookmark {} with {}", book.Name, tagList(tags)),
                                 fmt::format("Took {} off bookmark {}", tagList(tags), book.Name));
  if (!change) return Fail(change.error());
  // The bookmark on both sides: undo checks that it is still as it was, and
  // leaves it.
  if (auto ok = db::RecordRows(tx, *change, db::Side::kBefore, {book.ID}); !ok) return ok;
  if (auto ok = db::RecordRows(tx, *change, db::Side::kAfter, {book.ID}); !ok) return ok;
  // Only links for `tags` go on the after side. Tag rows are added only for those in `created`.
  if (auto ok = db::RecordLinks(tx, *change, db::Side::kAfter, book.ID, tags); !ok) return ok;
  if (created.empty()) return {};
  return db::RecordTags(tx, *change, db::Side::kAfter, created);
}

Result<void> recordUntagged(db::Transaction& tx, const Book& book, const std::vector<std::string>& tags) {
  if (tags.empty()) return {};
  auto change = db::RecordChange(tx, "remove-tags", fmt::format("Took {} off bookmark {}", tagList(tags), book.Name),
                                 fmt::format("Put {} back on bookmark {}", tagList(tags), book.Name));
  if (!change) return Fail(change.error());
  if (auto ok = db::RecordRows(tx, *change, db::Side::kBefore, {book.ID}); !ok) return ok;
  if (auto ok = db::RecordRows(tx, *change, db::Side::kAfter, {book.ID}); !ok) return ok;
  // Links and tag rows for every removed tag go on the before side, since they existed before the
  // change.
  if (auto ok = db::RecordLinks(tx, *change, db::Side::kBefore, book.ID, tags); !ok) return ok;
  return db::RecordTags(tx, *change, db::Side::kBefore, tags);
}

Result<void> recordImport(db::Bulk& bulk, const ImportReport& report) {
  const auto count = [](std::int64_t n, std::string_view one, std::string_view many) {
    // For example, 1 bookmark and 3 folders give "1 bookmark and 3 folders". Folders are left out
    // when there are none, but bookmarks always appear, even as "0 bookmarks".
    return fmt::format("{} {}", withSeparators(n), n == 1 ? one : many);
  };
  std::string what = count(report.Bookmarks, "bookmark", "bookmarks");
  if (report.Folders > 0) what += " and " + count(report.Folders, "folder", "folders");
  return bulk.RecordChange("import", fmt::format("Imported {} from {}", what, report.File),
                           fmt::format("Removed {} imported from {}", what, report.File));
}

}  // namespace sorvane::detail
