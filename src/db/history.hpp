#pragma once

// The history of changes that undo reverses (the tables of
// migrations/20261216100000_undo_history.sql). A change is recorded in the
// transaction that makes it: first RecordChange, then the images of what it
// touched, taken from the rows themselves where they still hold them.

#include <cstdint>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace sorvane::db {

// Undo would meet a state that a later change, outside the history, left:
// a row changed or gone, an ID taken, a folder to restore into gone. The
// error's own message says which.
inline const errors::Sentinel ErrUndoConflict{"a later change stands in the way of undo"};

// Changes kept at least, and days a change is kept at least: a change goes
// only when it is neither among the newest kMinChanges nor younger than
// kKeepDays.
inline constexpr int kMinChanges = 100;
inline constexpr int kKeepDays = 30;

// Which state of a change an image shows.
enum class Side : std::int64_t {
  kBefore = 0,  // as it was before the change: what undo puts back
  kAfter = 1,   // as the change left it: what undo expects and takes away
};

// One recorded change.
struct ChangeRow {
  std::int64_t ID = 0;
  std::string Time;  // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string Kind;
  std::string Summary;
  std::string UndoSummary;
  bool Undone = false;

  friend bool operator==(const ChangeRow&, const ChangeRow&) = default;
};

// A row's values before an update, as the caller read them; its ID,
// folder flag and time are those it has now (an update changes none).
struct RowValues {
  NullString ParentID;
  std::string Name;
  NullString URL;
  NullString Description;
  std::string Order;
};

// The statements that drop a few of the oldest changes the history no
// longer needs to keep; no parameters. Every recorded change runs them.
const std::string& PruneHistorySQL();

// Starts a change: prunes what the history no longer needs to keep (a few
// of the oldest changes at a time) and writes the change's row. Returns its
// ID, for the images that follow.
Result<std::int64_t> RecordChange(Transaction& tx, const std::string& kind, const std::string& summary,
                                  const std::string& undo_summary);
// Images of the rows `ids` as they are now.
Result<void> RecordRows(Transaction& tx, std::int64_t change, Side side, const std::vector<std::string>& ids);
// The before-image of row `id`, updated since it was read as `values`.
Result<void> RecordEarlierRow(Transaction& tx, std::int64_t change, const std::string& id, const RowValues& values);
// Images of the row `root`, every row below it, their tag links and the tag
// rows those links name.
Result<void> RecordTree(Transaction& tx, std::int64_t change, Side side, const std::string& root);
// Images of the links of bookmark `id` to `tags`, as they are now.
Result<void> RecordLinks(Transaction& tx, std::int64_t change, Side side, const std::string& id,
                         const std::vector<std::string>& tags);
// Images of the tag rows `tags`, as they are now.
Result<void> RecordTags(Transaction& tx, std::int64_t change, Side side, const std::vector<std::string>& tags);

// The newest change not undone yet; nullopt when there is none.
Result<std::optional<ChangeRow>> LastChange(Transaction& tx);
// The newest `limit` changes, newest first.
Result<std::vector<ChangeRow>> ListChanges(Transaction& tx, std::int64_t limit);
// Puts back the state before `change` and marks it undone, after checking
// that every row and link it would touch is as the change left it. Fails
// with ErrUndoConflict (its message names what stands in the way) before
// writing anything when one is not.
Result<void> UndoChange(Transaction& tx, const ChangeRow& change);

}  // namespace sorvane::db
