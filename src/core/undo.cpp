/*
 * Undoes the latest recorded change and lists the recorded changes. Undo runs inside a transaction
 * and ListChanges on a plain connection, both through the detail frame helpers. Storage history
 * rows become the core Change type through toChange. Storage failures get wrapped in sentences of
 * their own, while ErrNothingToUndo and ErrUndoConflict are returned as bare sentinels.
 */
#include "core/frame.hpp"
#include "core/sorvane.hpp"
#include "core/validate.hpp"
#include "db/history.hpp"

namespace sorvane {

using errors::Fail;

namespace {

// Copies a storage history row field by field into the public Change type; UndoSummary is left
// out, because Undo reports it separately.
Change toChange(const db::ChangeRow& row) {
  return Change{.ID = row.ID, .Time = row.Time, .Kind = row.Kind, .Summary = row.Summary, .Undone = row.Undone};
}

}  // namespace

Result<UndoReport> Undo(const UndoOptions& options) {
  return detail::inTransaction<UndoReport>(
      "error getting config while undoing: %w", options.DB, [&](db::Transaction& tx) -> Result<UndoReport> {
        auto last = db::LastChange(tx);
        if (!last) return Fail("error reading history while undoing: %w", last.error());
        // The read succeeded but found no change at all, which is the only case reported as
        // ErrNothingToUndo.
        if (!*last) return Fail(ErrNothingToUndo);
        db::ChangeRow change = std::move(**last);
        if (auto ok = db::UndoChange(tx, change); !ok) {
          // The storage layer's conflict under the core API's name, with its
          // whole message.
          if (ok.error().Is(db::ErrUndoConflict)) return Fail(errors::Error(ErrUndoConflict, ok.error().Message()));
          return Fail("error while undoing: %w", ok.error());
        }
        // The row was read before UndoChange ran, so its flag is set here to report the change as
        // it now stands.
        change.Undone = true;
        return UndoReport{.Summary = change.UndoSummary, .Undone = toChange(change)};
      });
}

Result<std::vector<Change>> ListChanges(const ListChangesOptions& options) {
  return detail::onConnection<std::vector<Change>>(
      "error getting config while listing changes: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::vector<Change>> {
        if (auto ok = validateFirst(options.First); !ok) {
          return Fail("first validation failed while listing changes: %w", ok.error());
        }
        // Without a limit, every change kept: far fewer than this.
        constexpr std::int64_t kAll = 1 << 30;
        // A limit applies only when First was both given (Dirty) and non-null (Valid);
        // validateFirst has already rejected zero and negatives. Otherwise kAll, 1073741824,
        // stands in for no limit.
        auto rows = db::ListChanges(tx, options.First.Valid && options.First.Dirty ? options.First.Int64 : kAll);
        if (!rows) return Fail("error while listing changes: %w", rows.error());
        std::vector<Change> changes;
        changes.reserve(rows->size());
        for (const auto& row : *rows) changes.push_back(toChange(row));
        return changes;
      });
}

}  // namespace sorvane
