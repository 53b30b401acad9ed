/*
 * Holds the steps the core operations share around a database call: reading the configuration
 * before the database is opened, making an order key that puts a new row after its siblings,
 * re-reading a row just written, and finding which tags are new. The transaction wrappers in
 * frame.hpp call operationConfig first and pass its Config to the db layer.
 */
#include "core/frame.hpp"

#include <algorithm>
#include <utility>

#include "order/order.hpp"

namespace sorvane {

void SetWaitOptions(WaitOptions options) { db::SetWaitOptions(std::move(options)); }
void SetUpgradeNotice(UpgradeNotice notice) { db::SetUpgradeNotice(std::move(notice)); }

}  // namespace sorvane

namespace sorvane::detail {

using errors::Fail;

Result<Config> operationConfig(errors::WrapFormat<0> message) {
  auto cfg = GetConfig();
  if (cfg) return *cfg;
  // A missing configuration is not an error. The operation runs with a default-constructed Config.
  if (cfg.error().Is(ErrConfigMissing)) return Config{};
  return Fail(message, cfg.error());
}

Result<std::string> endKey(db::Transaction& tx, const NullString& parent) {
  auto max = db::MaxOrder(tx, parent);
  if (!max) return Fail("error getting max order while adding bookmark: %w", max.error());
  // An empty maximum means `parent` has no children yet, so the first key comes from
  // order::Initial. Otherwise order::End builds a key after the greatest one.
  auto key = max->empty() ? order::Initial() : order::End(*max);
  if (!key) return Fail("error getting current order while adding bookmark: %w", key.error());
  return key;
}

db::GetBooksArgs byID(const std::string& id, bool bookmarks, bool folders) {
  db::GetBooksArgs args;
  args.ID = id;
  args.IncludeBookmarks = bookmarks;
  args.IncludeFolders = folders;
  args.Order = Order::kManual;
  args.Direction = Direction::kAsc;
  return args;
}

Result<Book> reread(db::Transaction& tx, const std::string& id, bool folder, errors::WrapFormat<0> message) {
  auto rows = db::GetBooks(tx, byID(id, !folder, folder));
  if (!rows) return Fail(message, rows.error());
  // No row comes back as the not-found error, with `folder` choosing between the folder and the
  // bookmark variant.
  if (rows->empty()) return Fail(message, errors::Error(folder ? ErrFolderNotFound : ErrBookNotFound));
  return toBook(rows->front());
}

Result<std::vector<std::string>> newTags(db::Transaction& tx, const std::vector<std::string>& tags) {
  db::GetTagsArgs args;
  args.Tags = tags;
  auto existing = db::GetTags(tx, args);
  if (!existing) return Fail(existing.error());
  std::vector<std::string> fresh;
  for (const auto& tag : tags) {
    // Each tag is looked up linearly in the existing list. A new tag given twice in `tags` appears
    // twice in the result.
    if (std::find(existing->begin(), existing->end(), tag) == existing->end()) fresh.push_back(tag);
  }
  return fresh;
}

}  // namespace sorvane::detail
