/*
 * Keeps an undo history of bookmark changes in three tables. "changes" holds one row per change;
 * "change_rows" holds images of bookmark rows, and "change_tags" images of tag links and of tags.
 * Each image sits on side 0, the state the undo restores, or side 1, the state the change left,
 * which the undo checks against the live tables. A caller first calls RecordChange, which prunes
 * due history and returns the new change's ID, then records images under that ID with the Record
 * functions. UndoChange runs conflict checks comparing images with the live tables; only when none
 * finds a row does it apply the fixed sequence of SQL steps and mark the change undone.
 */
#include "db/history.hpp"

#include <fmt/format.h>

#include <optional>

#include "db/execute.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// "change_id" and "side" come first, followed by exactly the columns of kRowColumns in the same
// order. An INSERT can therefore select the two bound values followed by kRowColumns from
// "bookmarks".
constexpr std::string_view kImageColumns =
    R"sql("change_id", "side", "id", "parent_id", "is_folder", "name", "url", "description", "modified", "order")sql";
constexpr std::string_view kRowColumns =
    R"sql("id", "parent_id", "is_folder", "name", "url", "description", "modified", "order")sql";

// The enum's numeric value is stored in "side", and the undo SQL compares it with the literals 0
// and 1.
std::int64_t sideValue(Side side) { return static_cast<std::int64_t>(side); }

// Runs `sql`; a failure is wrapped in "error while executing: %w".
Result<void> run(Transaction& tx, std::string_view sql, const std::vector<Param>& params) {
  if (auto done = tx.Exec(sql, params); !done) return Fail("error while executing: %w", done.error());
  return {};
}

// The first row of `sql` as texts, nullopt when it has none.
Result<std::optional<std::vector<std::string>>> firstRow(Transaction& tx, std::string_view sql,
                                                         const std::vector<Param>& params) {
  // Every cell is read as text, so the checks compare the integer flag of kChangedSince against
  // "1". Stopping at the first row means only presence and that row's cells matter to a check.
  std::optional<std::vector<std::string>> found;
  auto done = tx.Query(sql, params, [&](const Row& row) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(row.Width()));
    for (int i = 0; i < row.Width(); ++i) cells.push_back(row.Text(i));
    found = std::move(cells);
    return false;
  });
  if (!done) return Fail("error while querying: %w", done.error());
  return found;
}

// where is pasted between the table and ORDER BY, so it must be empty or a complete WHERE clause.
// The last parameter binds the LIMIT: ListChanges passes the caller's limit and LastChange passes
// 1. Rows come newest first, a NULL ID reads as 0, and Undone is true only for the value 1.
Result<std::vector<ChangeRow>> changeRows(Transaction& tx, std::string_view where, const std::vector<Param>& params) {
  const std::string sql = fmt::format(
      R"sql(SELECT "id", "time", "kind", "summary", "undo_summary", "undone" FROM "changes" {} ORDER BY "id" DESC LIMIT ?)sql",
      where);
  std::vector<ChangeRow> changes;
  auto done = tx.Query(sql, params, [&](const Row& row) {
    changes.push_back(ChangeRow{row.Int64(0).value_or(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4),
                                row.Int64(5).value_or(0) == 1});
    return true;
  });
  if (!done) return Fail("error while querying: %w", done.error());
  return changes;
}

// The links of every row recorded on `side`, and the tag rows they name.
Result<void> recordRowLinks(Transaction& tx, std::int64_t change, Side side) {
  // The first insert copies the live links of every row recorded so far on this side of the
  // change, not only the latest batch. The second then reads those copied links to record the tag
  // rows they name, with an empty bookmark_id marking a tag image. Rows must therefore be recorded
  // before this runs, and the two inserts must keep this order.
  const std::int64_t s = sideValue(side);
  return run(
      tx,
      R"sql(INSERT INTO "change_tags" ("change_id", "side", "bookmark_id", "tag", "modified") )sql"
      R"sql(SELECT ?1, ?2, "l"."bookmark_id", "l"."tag", "l"."modified" FROM "bookmarks_tags" AS "l" WHERE )sql"
      R"sql("l"."bookmark_id" IN (SELECT "id" FROM "change_rows" WHERE "change_id" = ?1 AND "side" = ?2); )sql"
      R"sql(INSERT INTO "change_tags" ("change_id", "side", "bookmark_id", "tag", "modified") )sql"
      R"sql(SELECT ?1, ?2, '', "t"."tag", "t"."modified" FROM "tags" AS "t" WHERE "t"."tag" IN )sql"
      R"sql((SELECT "tag" FROM "change_tags" WHERE "change_id" = ?1 AND "side" = ?2 AND "bookmark_id" <> ''))sql",
      {change, s, change, s});
}

// --- the checks of an undo ---------------------------------------------------------

// The rows the change left, each as it left it (an image that only names
// its row: still there).
constexpr std::string_view kChangedSince =
    R"sql(SELECT IFNULL("b"."name", IFNULL("c"."name", "c"."id")), "b"."id" IS NULL FROM "change_rows" AS "c" )sql"
    R"sql(LEFT JOIN "bookmarks" AS "b" ON "b"."id" = "c"."id" WHERE "c"."change_id" = ?1 AND "c"."side" = 1 AND )sql"
    R"sql(("b"."id" IS NULL OR ("c"."is_folder" IS NOT NULL AND NOT ("b"."parent_id" IS "c"."parent_id" AND )sql"
    R"sql("b"."is_folder" IS "c"."is_folder" AND "b"."name" IS "c"."name" AND "b"."url" IS "c"."url" AND )sql"
    R"sql("b"."description" IS "c"."description" AND "b"."modified" IS "c"."modified" AND )sql"
    R"sql("b"."order" IS "c"."order"))) LIMIT 1)sql";

// A row to put back whose ID another row holds.
constexpr std::string_view kIDTaken =
    R"sql(SELECT "c"."name", "b"."name" FROM "change_rows" AS "c" JOIN "bookmarks" AS "b" ON "b"."id" = "c"."id" )sql"
    R"sql(WHERE "c"."change_id" = ?1 AND "c"."side" = 0 AND NOT EXISTS (SELECT 1 FROM "change_rows" AS "a" )sql"
    R"sql(WHERE "a"."change_id" = ?1 AND "a"."side" = 1 AND "a"."id" = "c"."id") LIMIT 1)sql";

// A row to put back into a folder that neither comes back with it nor
// stays: gone, no longer a folder, or taken away by this undo.
constexpr std::string_view kParentGone =
    R"sql(SELECT "c"."name" FROM "change_rows" AS "c" WHERE "c"."change_id" = ?1 AND "c"."side" = 0 AND )sql"
    R"sql("c"."parent_id" IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "change_rows" AS "p" WHERE )sql"
    R"sql("p"."change_id" = ?1 AND "p"."side" = 0 AND "p"."id" = "c"."parent_id" AND "p"."is_folder" = 1) AND )sql"
    R"sql(NOT (EXISTS (SELECT 1 FROM "bookmarks" AS "f" WHERE "f"."id" = "c"."parent_id" AND "f"."is_folder" = 1) )sql"
    R"sql(AND NOT EXISTS (SELECT 1 FROM "change_rows" AS "d" WHERE "d"."change_id" = ?1 AND "d"."side" = 1 AND )sql"
    R"sql("d"."id" = "c"."parent_id")) LIMIT 1)sql";

// A row put since into a folder that this undo takes away.
constexpr std::string_view kNewChild =
    R"sql(SELECT "b"."name", (SELECT "name" FROM "bookmarks" WHERE "id" = "c"."id") FROM "change_rows" AS "c" )sql"
    R"sql(JOIN "bookmarks" AS "b" ON "b"."parent_id" = "c"."id" WHERE "c"."change_id" = ?1 AND "c"."side" = 1 AND )sql"
    R"sql(NOT EXISTS (SELECT 1 FROM "change_rows" AS "k" WHERE "k"."change_id" = ?1 AND "k"."side" = 0 AND )sql"
    R"sql("k"."id" = "c"."id") AND NOT EXISTS (SELECT 1 FROM "change_rows" AS "d" WHERE "d"."change_id" = ?1 AND )sql"
    R"sql("d"."side" = 1 AND "d"."id" = "b"."id" AND NOT EXISTS (SELECT 1 FROM "change_rows" AS "e" WHERE )sql"
    R"sql("e"."change_id" = ?1 AND "e"."side" = 0 AND "e"."id" = "d"."id")) LIMIT 1)sql";

// Folders to move back into another folder: each with the folder it goes to.
constexpr std::string_view kMovedFolders =
    R"sql(SELECT "c"."id", "c"."parent_id", "c"."name" FROM "change_rows" AS "c" JOIN "change_rows" AS "a" ON )sql"
    R"sql("a"."change_id" = "c"."change_id" AND "a"."side" = 1 AND "a"."id" = "c"."id" WHERE "c"."change_id" = ?1 )sql"
    R"sql(AND "c"."side" = 0 AND "c"."is_folder" = 1 AND "c"."parent_id" IS NOT NULL AND )sql"
    R"sql("c"."parent_id" IS NOT "a"."parent_id")sql";

// Whether folder ?2 is ?1 or one of its ancestors.
constexpr std::string_view kAmongAncestors =
    R"sql(WITH RECURSIVE "up"("id") AS (SELECT ?1 UNION SELECT "b"."parent_id" FROM "bookmarks" AS "b" JOIN "up" )sql"
    R"sql(ON "b"."id" = "up"."id" WHERE "b"."parent_id" IS NOT NULL) SELECT "id" FROM "up" WHERE "id" = ?2 LIMIT 1)sql";

// A link the change made that is gone.
constexpr std::string_view kLinkGone =
    R"sql(SELECT "t"."tag", IFNULL((SELECT "name" FROM "bookmarks" WHERE "id" = "t"."bookmark_id"), )sql"
    R"sql("t"."bookmark_id") FROM "change_tags" AS "t" WHERE "t"."change_id" = ?1 AND "t"."side" = 1 AND )sql"
    R"sql("t"."bookmark_id" <> '' AND NOT EXISTS (SELECT 1 FROM "bookmarks_tags" AS "l" WHERE )sql"
    R"sql("l"."bookmark_id" = "t"."bookmark_id" AND "l"."tag" = "t"."tag") LIMIT 1)sql";

// A link to put back that is there already.
constexpr std::string_view kLinkTaken =
    R"sql(SELECT "t"."tag", "b"."name" FROM "change_tags" AS "t" JOIN "bookmarks_tags" AS "l" ON )sql"
    R"sql("l"."bookmark_id" = "t"."bookmark_id" AND "l"."tag" = "t"."tag" JOIN "bookmarks" AS "b" ON )sql"
    R"sql("b"."id" = "t"."bookmark_id" WHERE "t"."change_id" = ?1 AND "t"."side" = 0 AND "t"."bookmark_id" <> '' )sql"
    R"sql(AND NOT EXISTS (SELECT 1 FROM "change_tags" AS "a" WHERE "a"."change_id" = ?1 AND "a"."side" = 1 AND )sql"
    R"sql("a"."bookmark_id" = "t"."bookmark_id" AND "a"."tag" = "t"."tag") LIMIT 1)sql";

// --- the steps of an undo, in order ------------------------------------------------
// Rows come back before the updates that may move rows into them, and go
// after the updates that may move rows out of them; links come back after
// their rows and go before them.

// Rows on side 0 alone, rows on side 1 alone.
constexpr std::string_view kRemovedRows =
    R"sql(SELECT "id" FROM "change_rows" AS "c" WHERE "c"."change_id" = ?1 AND "c"."side" = 0 AND NOT EXISTS )sql"
    R"sql((SELECT 1 FROM "change_rows" AS "a" WHERE "a"."change_id" = ?1 AND "a"."side" = 1 AND "a"."id" = "c"."id"))sql";
// Rows the change added, which the undo deletes; kRemovedRows lists rows the change deleted, which
// the undo puts back. Both use only ?1, so they can be nested inside steps that bind nothing but
// the change ID.
constexpr std::string_view kAddedRows =
    R"sql(SELECT "id" FROM "change_rows" AS "c" WHERE "c"."change_id" = ?1 AND "c"."side" = 1 AND NOT EXISTS )sql"
    R"sql((SELECT 1 FROM "change_rows" AS "k" WHERE "k"."change_id" = ?1 AND "k"."side" = 0 AND "k"."id" = "c"."id"))sql";

// One undo statement with the words naming it in its error.
struct Step {
  std::string_view what;  // for the error: "error <what>: %w"
  std::string sql;
};

// The two row lists are pasted into the steps as subqueries, so every step binds only ?1, the
// change ID. For example, a change that renamed bookmark X has X on both sides, so only "reverting
// rows" touches it. A change that deleted folder F with child C has both only on side 0, so
// "restoring rows" inserts them and "restoring tag links" brings back their links.
std::vector<Step> undoSteps() {
  const std::string removed(kRemovedRows);
  const std::string added(kAddedRows);
  // INSERT OR IGNORE leaves tags that exist again untouched. The first "removing tag links"
  // deletes links the change added to rows that stay; the second deletes every link of the rows
  // the undo deletes, which must happen before "removing rows". "removing tags" keeps any tag
  // still linked to some bookmark.
  return {
      {"restoring tags",
       R"sql(INSERT OR IGNORE INTO "tags" ("tag", "modified") SELECT "tag", "modified" FROM "change_tags" WHERE )sql"
       R"sql("change_id" = ?1 AND "side" = 0 AND "bookmark_id" = '')sql"},
      // One statement for all rows: SQLite checks their parent links at its
      // end, when every restored folder is back.
      {"restoring rows", fmt::format(R"sql(INSERT INTO "bookmarks" ({0}) SELECT {0} FROM "change_rows" WHERE )sql"
                                     R"sql("change_id" = ?1 AND "side" = 0 AND "id" IN ({1}))sql",
                                     kRowColumns, removed)},
      {"reverting rows",
       R"sql(UPDATE "bookmarks" SET "parent_id" = "c"."parent_id", "name" = "c"."name", "url" = "c"."url", )sql"
       R"sql("description" = "c"."description", "modified" = "c"."modified", "order" = "c"."order" FROM )sql"
       R"sql("change_rows" AS "c" WHERE "c"."change_id" = ?1 AND "c"."side" = 0 AND "c"."id" = "bookmarks"."id" )sql"
       R"sql(AND EXISTS (SELECT 1 FROM "change_rows" AS "a" WHERE "a"."change_id" = ?1 AND "a"."side" = 1 AND )sql"
       R"sql("a"."id" = "c"."id"))sql"},
      {"restoring tag links",
       R"sql(INSERT INTO "bookmarks_tags" ("bookmark_id", "tag", "modified") SELECT "bookmark_id", "tag", )sql"
       R"sql("modified" FROM "change_tags" AS "t" WHERE "change_id" = ?1 AND "side" = 0 AND "bookmark_id" <> '' )sql"
       R"sql(AND NOT EXISTS (SELECT 1 FROM "change_tags" AS "a" WHERE "a"."change_id" = ?1 AND "a"."side" = 1 AND )sql"
       R"sql("a"."bookmark_id" = "t"."bookmark_id" AND "a"."tag" = "t"."tag"))sql"},
      {"removing tag links",
       R"sql(DELETE FROM "bookmarks_tags" WHERE ("bookmark_id", "tag") IN (SELECT "bookmark_id", "tag" FROM )sql"
       R"sql("change_tags" AS "t" WHERE "change_id" = ?1 AND "side" = 1 AND "bookmark_id" <> '' AND NOT EXISTS )sql"
       R"sql((SELECT 1 FROM "change_tags" AS "k" WHERE "k"."change_id" = ?1 AND "k"."side" = 0 AND )sql"
       R"sql("k"."bookmark_id" = "t"."bookmark_id" AND "k"."tag" = "t"."tag")))sql"},
      {"removing tag links", fmt::format(R"sql(DELETE FROM "bookmarks_tags" WHERE "bookmark_id" IN ({}))sql", added)},
      // One statement for all rows, like a folder's removal.
      {"removing rows", fmt::format(R"sql(DELETE FROM "bookmarks" WHERE "id" IN ({}))sql", added)},
      {"removing tags",
       R"sql(DELETE FROM "tags" WHERE "tag" IN (SELECT "tag" FROM "change_tags" AS "t" WHERE "change_id" = ?1 AND )sql"
       R"sql("side" = 1 AND "bookmark_id" = '' AND NOT EXISTS (SELECT 1 FROM "change_tags" AS "k" WHERE )sql"
       R"sql("k"."change_id" = ?1 AND "k"."side" = 0 AND "k"."bookmark_id" = '' AND "k"."tag" = "t"."tag")) )sql"
       R"sql(AND NOT EXISTS (SELECT 1 FROM "bookmarks_tags" WHERE "bookmarks_tags"."tag" = "tags"."tag"))sql"},
      {"marking the change undone", R"sql(UPDATE "changes" SET "undone" = 1 WHERE "id" = ?1)sql"},
  };
}

// Carries ErrUndoConflict, unlike the wrapped query errors, and quotes the change's summary, e.g.
// cannot undo "Rename X": "X" has changed since.
Error conflict(const ChangeRow& change, const std::string& why) {
  return Error(ErrUndoConflict, fmt::format("cannot undo \"{}\": {}", change.Summary, why));
}

// Refuses the undo of `change` when the database is not as the change left it.
Result<void> checkUndo(Transaction& tx, const ChangeRow& change) {
  // Every check query binds only the change ID, as ?1.
  const std::vector<Param> params{change.ID};
  struct Check {
    std::string_view sql;
    std::string (*why)(const std::vector<std::string>&);
  };
  // Checks run in this order, and the first one that finds a row decides the message. Each lambda
  // captures nothing, so it converts to the function pointer in Check.
  static const Check kChecks[] = {
      {kChangedSince,
       [](const std::vector<std::string>& row) {
         // The second column of kChangedSince is the gone flag read as text. "1" means the row no
         // longer exists; otherwise its fields differ from the side-1 image.
         return fmt::format("\"{}\" {}", row.at(0), row.at(1) == "1" ? "is gone" : "has changed since");
       }},
      {kIDTaken,
       [](const std::vector<std::string>& row) {
         return fmt::format(R"(the ID of "{}" is taken by "{}")", row.at(0), row.at(1));
       }},
      {kParentGone,
       [](const std::vector<std::string>& row) {
         return fmt::format(R"(the folder that held "{}" is gone)", row.at(0));
       }},
      {kNewChild,
       [](const std::vector<std::string>& row) {
         return fmt::format(R"("{}" has been put in "{}" since)", row.at(0), row.at(1));
       }},
      {kLinkGone,
       [](const std::vector<std::string>& row) {
         return fmt::format(R"(tag "{}" is no longer on "{}")", row.at(0), row.at(1));
       }},
      {kLinkTaken,
       [](const std::vector<std::string>& row) {
         // kLinkTaken returns the tag first and the bookmark's name second, so they are swapped
         // for the message.
         return fmt::format(R"("{}" carries tag "{}" again)", row.at(1), row.at(0));
       }},
  };
  // A query failure from firstRow is already wrapped in "error while querying", so it is passed on
  // as is.
  for (const Check& check : kChecks) {
    auto found = firstRow(tx, check.sql, params);
    if (!found) return Fail(found.error());
    if (const auto& row = *found; row) return Fail(conflict(change, check.why(*row)));
  }

  // All moved folders are read before any ancestor query runs, so those queries start after the
  // listing query has finished rather than from its callback. Each entry holds the folder's ID,
  // the parent it goes back to, and its name.
  std::vector<std::vector<std::string>> moved;
  auto listed = tx.Query(kMovedFolders, params, [&](const Row& row) {
    moved.push_back({row.Text(0), row.Text(1), row.Text(2)});
    return true;
  });
  if (!listed) return Fail("error while querying: %w", listed.error());
  for (const auto& folder : moved) {
    // Binds the target parent as ?1 and the folder as ?2. Moving F back into A would put F inside
    // itself when A is F or, in the live tree, lies anywhere under F. For example, if A's parent
    // is now F, the walk from A yields A then F, so F is found. UNION drops repeated IDs, so the
    // walk ends even if parents form a loop.
    auto inside = firstRow(tx, kAmongAncestors, {folder.at(1), folder.at(0)});
    if (!inside) return Fail(inside.error());
    if (*inside) return Fail(conflict(change, fmt::format("\"{}\" would go inside itself", folder.at(2))));
  }
  return {};
}

}  // namespace

namespace {

// The newest change to prune: among the oldest few changes that are not
// among the newest kMinChanges, those before the first one younger than
// kKeepDays (changes are numbered in the order they were made, and the first
// young one keeps every later one); NULL when none is due. At most
// kPruneStep go at a time, so that the history shrinks faster than it grows
// and no change pays for more than a few.
const std::string& pruneBoundarySQL() {
  // Bounds how many of the oldest changes one pruning considers.
  static constexpr int kPruneStep = 16;
  // Suppose kPruneStep is 16 and "old" holds changes 1 to 16. If change 5 is the first younger
  // than kKeepDays, the result is 4 and changes 1 to 4 go. If none is young, the result is 16. If
  // change 1 is young, or there are no more than kMinChanges changes, MAX over no rows gives NULL.
  // The fallback is the largest 64-bit integer, so without a young change every row of "old"
  // qualifies. The parentheses make the text usable as a scalar subquery.
  static const std::string kSQL = fmt::format(
      R"sql((WITH "old" AS (SELECT "id", "time" FROM "changes" WHERE "id" <= (SELECT "id" FROM "changes" )sql"
      R"sql(ORDER BY "id" DESC LIMIT 1 OFFSET {0}) ORDER BY "id" LIMIT {2}) SELECT MAX("id") FROM "old" WHERE )sql"
      R"sql("id" < IFNULL((SELECT MIN("id") FROM "old" WHERE "time" >= datetime('now', '-{1} days')), )sql"
      R"sql(9223372036854775807)))sql",
      kMinChanges, kKeepDays, kPruneStep);
  // Built once, on first use, from constants.
  return kSQL;
}

}  // namespace

// The boundary subquery is embedded in each DELETE, and the images go before their change rows.
// The first two statements leave "changes" untouched, so all three compute the same boundary. A
// NULL boundary matches no row, so nothing is deleted when nothing is due.
const std::string& PruneHistorySQL() {
  static const std::string kSQL = fmt::format(R"sql(DELETE FROM "change_tags" WHERE "change_id" <= {0}; )sql"
                                              R"sql(DELETE FROM "change_rows" WHERE "change_id" <= {0}; )sql"
                                              R"sql(DELETE FROM "changes" WHERE "id" <= {0})sql",
                                              pruneBoundarySQL());
  return kSQL;
}

// Pruning comes first and sees the history without the new change. The new change's ID comes back
// from RETURNING, and a missing ID is an error.
Result<std::int64_t> RecordChange(Transaction& tx, const std::string& kind, const std::string& summary,
                                  const std::string& undo_summary) {
  // Most changes have nothing to prune: one cheap read finds that out, and
  // the deletions run only when something is due.
  std::optional<std::int64_t> due;
  // Wrapping the boundary in SELECT reads it as one value. A NULL boundary leaves due empty, since
  // Int64 yields nothing for NULL, and no deletion runs.
  static const std::string kDueSQL = "SELECT " + pruneBoundarySQL();
  auto boundary = tx.Query(kDueSQL, {}, [&](const Row& row) {
    due = row.Int64(0);
    return true;
  });
  if (!boundary) return Fail("error pruning history while recording a change: %w", boundary.error());
  if (due) {
    // The boundary is read once and bound to all three deletions, images first and change rows
    // last.
    for (const char* sql : {R"sql(DELETE FROM "change_tags" WHERE "change_id" <= ?)sql",
                            R"sql(DELETE FROM "change_rows" WHERE "change_id" <= ?)sql",
                            R"sql(DELETE FROM "changes" WHERE "id" <= ?)sql"}) {
      if (auto pruned = tx.Exec(sql, {*due}); !pruned) {
        return Fail("error pruning history while recording a change: %w", pruned.error());
      }
    }
  }
  std::optional<std::int64_t> id;
  auto done =
      tx.Query(R"sql(INSERT INTO "changes" ("kind", "summary", "undo_summary") VALUES (?, ?, ?) RETURNING "id")sql",
               {kind, summary, undo_summary}, [&](const Row& row) {
                 id = row.Int64(0);
                 return true;
               });
  if (!done) return Fail("error while recording a change: %w", done.error());
  if (!id) return Fail(Error::New("error while recording a change: no ID returned"));
  return *id;
}

// The ids list is bound to IN (?) through Statement, and IDs with no live row record nothing. The
// image is of the row as it is at the call, so a side-0 image must be taken before the change is
// applied and a side-1 image after.
Result<void> RecordRows(Transaction& tx, std::int64_t change, Side side, const std::vector<std::string>& ids) {
  Statement stmt;
  stmt.Add(fmt::format(R"sql(INSERT INTO "change_rows" ({}) SELECT ?, ?, {} FROM "bookmarks" WHERE "id" IN (?))sql",
                       kImageColumns, kRowColumns),
           {change, sideValue(side), ids});
  return exec(tx, stmt);
}

// Records a side-0 image whose parent, name, URL, description and order come from values instead
// of the live row. id, is_folder and modified are taken from the live row, which must exist under
// id or nothing is recorded.
Result<void> RecordEarlierRow(Transaction& tx, std::int64_t change, const std::string& id, const RowValues& values) {
  return run(tx,
             fmt::format(R"sql(INSERT INTO "change_rows" ({}) SELECT ?, 0, "id", ?, "is_folder", ?, ?, ?, )sql"
                         R"sql("modified", ? FROM "bookmarks" WHERE "id" = ?)sql",
                         kImageColumns),
             {change, values.ParentID, values.Name, values.URL, values.Description, values.Order, id});
}

// The recursive query collects the root and every descendant through parent_id. recordRowLinks
// then records links for all rows on this side, including rows recorded earlier for the same
// change. A failed row insert is returned as is, already wrapped by run.
Result<void> RecordTree(Transaction& tx, std::int64_t change, Side side, const std::string& root) {
  if (auto rows =
          run(tx,
              fmt::format(R"sql(INSERT INTO "change_rows" ({}) SELECT ?, ?, {} FROM "bookmarks" WHERE "id" IN )sql"
                          R"sql((WITH RECURSIVE "tree"("id") AS (SELECT ? UNION SELECT "bookmarks"."id" FROM )sql"
                          R"sql("bookmarks" INNER JOIN "tree" ON "bookmarks"."parent_id" = "tree"."id") )sql"
                          R"sql(SELECT "id" FROM "tree"))sql",
                          kImageColumns, kRowColumns),
              {change, sideValue(side), root});
      !rows) {
    return rows;
  }
  return recordRowLinks(tx, change, side);
}

// Only the named tags the bookmark carries now are recorded; a tag it lacks gives no image.
Result<void> RecordLinks(Transaction& tx, std::int64_t change, Side side, const std::string& id,
                         const std::vector<std::string>& tags) {
  Statement stmt;
  stmt.Add(R"sql(INSERT INTO "change_tags" ("change_id", "side", "bookmark_id", "tag", "modified") SELECT ?, ?, )sql"
           R"sql("bookmark_id", "tag", "modified" FROM "bookmarks_tags" WHERE "bookmark_id" = ? AND "tag" IN (?))sql",
           {change, sideValue(side), id, tags});
  return exec(tx, stmt);
}

// Tag images use an empty bookmark_id, which the undo checks and steps use to tell them from link
// images.
Result<void> RecordTags(Transaction& tx, std::int64_t change, Side side, const std::vector<std::string>& tags) {
  Statement stmt;
  stmt.Add(R"sql(INSERT INTO "change_tags" ("change_id", "side", "bookmark_id", "tag", "modified") SELECT ?, ?, )sql"
           R"sql('', "tag", "modified" FROM "tags" WHERE "tag" IN (?))sql",
           {change, sideValue(side), tags});
  return exec(tx, stmt);
}

Result<std::optional<ChangeRow>> LastChange(Transaction& tx) {
  // Returns the newest change not yet undone. UndoChange marks it undone, so the next call returns
  // the change before it.
  auto rows = changeRows(tx, R"sql(WHERE "undone" = 0)sql", {std::int64_t{1}});
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::optional<ChangeRow>();
  return std::optional<ChangeRow>(std::move(rows->front()));
}

// Includes undone changes, newest first, at most limit of them.
Result<std::vector<ChangeRow>> ListChanges(Transaction& tx, std::int64_t limit) { return changeRows(tx, "", {limit}); }

// Runs the checks first, then every step in order, each bound to the change ID. A failing step
// stops the sequence with the earlier steps already applied in tx. The caller's transaction must
// then be rolled back, as withTransaction does when work returns an error.
Result<void> UndoChange(Transaction& tx, const ChangeRow& change) {
  if (auto ok = checkUndo(tx, change); !ok) return ok;
  for (const Step& step : undoSteps()) {
    if (auto done = tx.Exec(step.sql, {change.ID}); !done) {
      return Fail("error %s: %w", done.error(), step.what);
    }
  }
  return {};
}

}  // namespace sorvane::db
