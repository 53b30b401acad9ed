/*
 * Runs FindIDsByPrefix on a connection rather than a write transaction. The public IDKind is
 * mapped to the db item kind, and each returned row is moved into an IDMatch with its ID, name and
 * folder flag.
 */
#include "core/ids.hpp"

#include "core/frame.hpp"

namespace sorvane {

using errors::Fail;

namespace {

db::ItemKind toItemKind(IDKind kind) {
  switch (kind) {
    case IDKind::kBook:
      return db::ItemKind::kBook;
    case IDKind::kFolder:
      return db::ItemKind::kFolder;
    case IDKind::kAny:
      break;
  }
  // kAny, and any value outside the listed cases, maps to db::ItemKind::kAny.
  return db::ItemKind::kAny;
}

}  // namespace

Result<std::vector<IDMatch>> FindIDsByPrefix(const std::string& prefix, const FindIDsOptions& options) {
  return detail::onConnection<std::vector<IDMatch>>(
      "error getting config while finding IDs: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::vector<IDMatch>> {
        auto rows = db::FindIDsByPrefix(tx, prefix, toItemKind(options.Kind), options.Limit);
        if (!rows) return Fail("error finding IDs: %w", rows.error());
        std::vector<IDMatch> matches;
        matches.reserve(rows->size());
        // The row's strings are moved out, since the rows are not used again.
        for (auto& row : *rows) matches.push_back({std::move(row.ID), std::move(row.Name), row.IsFolder});
        return matches;
      });
}

}  // namespace sorvane
