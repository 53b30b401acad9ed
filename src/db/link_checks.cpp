// The last link check of each bookmark.

#include <fmt/format.h>

#include "db/db.hpp"
#include "db/execute.hpp"

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// Rows are written a few hundred at a time: one statement per row would
// parse the same text again for each.
constexpr size_t kRowsPerStatement = 200;

// Lists the bookmarks whose link check is due: a folder is never a target, and the LEFT JOIN finds
// a check only when it was made for the bookmark's current URL, so a bookmark never checked or
// whose URL changed since has NULL check columns and passes the age test. With `folder_id`, only
// bookmarks whose parent is that ID or a folder somewhere below it are listed. Without
// `older_than_seconds`, every such bookmark is listed.
Statement targetsStatement(const NullString& folder_id, const NullInt64& older_than_seconds) {
  Statement stmt;
  if (folder_id.Valid) {
    // UNION, not UNION ALL: a damaged file whose folders form a cycle ends
    // the walk instead of running it for ever.
    stmt.Add(R"sql(WITH RECURSIVE "tree"("id") AS (SELECT ? UNION SELECT "b"."id" FROM "bookmarks" AS "b" )sql"
             R"sql(JOIN "tree" ON "b"."parent_id" = "tree"."id" AND "b"."is_folder" = 1))sql",
             {folder_id.String});
  }
  stmt.Add(Join::kSpace,
           R"sql(SELECT "bookmarks"."id" AS "id","bookmarks"."url" AS "url" FROM "bookmarks" LEFT JOIN )sql"
           R"sql("link_checks" ON "link_checks"."bookmark_id" = "bookmarks"."id" AND )sql"
           R"sql("link_checks"."url" = "bookmarks"."url" WHERE "bookmarks"."is_folder" = 0)sql");
  if (folder_id.Valid) {
    stmt.Add(Join::kAnd, R"sql("bookmarks"."parent_id" IN (SELECT "id" FROM "tree"))sql");
  }
  if (older_than_seconds.Valid) {
    // The age becomes a datetime modifier: 3600 gives "-3600 seconds", so a check made an hour ago
    // or earlier counts as due.
    stmt.Add(Join::kAnd, R"sql(("link_checks"."checked" IS NULL OR "link_checks"."checked" <= datetime('now', ?)))sql",
             {fmt::format("-{} seconds", older_than_seconds.Int64)});
  }
  stmt.Add(Join::kSpace, R"sql(ORDER BY "bookmarks"."rowid")sql");
  return stmt;
}

// One upsert for the checks in [first, last), six values each, with the row list nested where
// "VALUES ?" stands. Callers pass a range that is not empty, because RecordLinkChecks only calls
// it inside a loop that runs when there are checks.
Statement recordStatement(const LinkCheck* first, const LinkCheck* last) {
  Statement rows;
  for (const LinkCheck* check = first; check != last; ++check) {
    rows.Add(check == first ? Join::kSpace : Join::kComma, "(?, ?, ?, ?, ?, ?)",
             {check->BookID, check->URL, std::string(LinkOutcomeText(check->Outcome)), check->Status, check->FinalURL,
              check->Error});
  }
  Statement stmt;
  // The join keeps only rows whose bookmark still has the checked URL.
  stmt.Add(
      R"sql(WITH "checked"("bookmark_id", "url", "outcome", "status", "final_url", "error") AS (VALUES ?) )sql"
      R"sql(INSERT INTO "link_checks"("bookmark_id", "url", "checked", "outcome", "status", "final_url", "error") )sql"
      R"sql(SELECT "checked"."bookmark_id", "checked"."url", datetime(), "checked"."outcome", "checked"."status", )sql"
      R"sql("checked"."final_url", "checked"."error" FROM "checked" JOIN "bookmarks" ON "bookmarks"."id" = )sql"
      R"sql("checked"."bookmark_id" AND "bookmarks"."url" = "checked"."url" AND "bookmarks"."is_folder" = 0 )sql"
      R"sql(WHERE true ON CONFLICT("bookmark_id") DO UPDATE SET "url" = excluded."url", "checked" = )sql"
      R"sql(excluded."checked", "outcome" = excluded."outcome", "status" = excluded."status", "final_url" = )sql"
      R"sql(excluded."final_url", "error" = excluded."error")sql",
      {rows});
  return stmt;
}

// Unknown stored text fails instead of falling back to some outcome.
Result<LinkOutcome> outcomeOf(std::string_view text) {
  for (const auto& [name, value] : kLinkOutcomeTexts) {
    if (name == text) return value;
  }
  return Fail(Error::New(fmt::format("unknown link check outcome \"{}\"", text)));
}

}  // namespace

Result<std::vector<LinkTarget>> GetLinkTargets(Transaction& tx, const NullString& folder_id,
                                               const NullInt64& older_than_seconds) {
  auto rows = query<BookDTO>(tx, targetsStatement(folder_id, older_than_seconds));
  if (!rows) return Fail(rows.error());
  std::vector<LinkTarget> targets;
  targets.reserve(rows->size());
  for (auto& row : *rows) targets.push_back({std::move(row.ID), std::move(row.URL.String)});
  return targets;
}

// Writes chunks of at most 200 checks, so 450 checks take statements of 200, 200 and 50, and an
// empty list writes nothing. A failing chunk returns at once, leaving the earlier chunks written
// in `tx`.
Result<void> RecordLinkChecks(Transaction& tx, const std::vector<LinkCheck>& checks) {
  for (size_t at = 0; at < checks.size(); at += kRowsPerStatement) {
    const size_t end = std::min(checks.size(), at + kRowsPerStatement);
    if (auto done = exec(tx, recordStatement(checks.data() + at, checks.data() + end)); !done) return done;
  }
  return {};
}

// nullopt also covers a check made for a URL the bookmark no longer has, which GetLinkChecks
// leaves out.
Result<std::optional<LinkCheckRow>> GetLinkCheck(Transaction& tx, const std::string& id) {
  auto found = GetLinkChecks(tx, {id});
  if (!found) return Fail(found.error());
  if (found->empty()) return std::optional<LinkCheckRow>();
  return std::optional<LinkCheckRow>(std::move(found->front()));
}

// Returns only checks that still match each bookmark's URL, in the order SQLite yields them; IDs
// without such a check have no entry.
Result<std::vector<LinkCheckRow>> GetLinkChecks(Transaction& tx, const std::vector<std::string>& ids) {
  std::vector<LinkCheckRow> found;
  // A few hundred IDs a statement keep within SQLite's limit of parameters.
  for (size_t at = 0; at < ids.size(); at += kRowsPerStatement) {
    const auto first = ids.begin() + static_cast<std::ptrdiff_t>(at);
    const std::vector<std::string> some(
        first, first + static_cast<std::ptrdiff_t>(std::min(kRowsPerStatement, ids.size() - at)));
    Statement stmt;
    stmt.Add(
        R"sql(SELECT "link_checks"."bookmark_id","link_checks"."url","checked","outcome","status","final_url","error" )sql"
        R"sql(FROM "link_checks" JOIN "bookmarks" ON "bookmarks"."id" = "link_checks"."bookmark_id" AND )sql"
        R"sql("bookmarks"."url" = "link_checks"."url" WHERE "link_checks"."bookmark_id" IN (?))sql",
        {some});
    auto built = stmt.Build();
    if (!built) return Fail("error building query while querying: %w", built.error());
    Result<void> read;
    auto done = tx.Query(built->sql, built->params, [&](const Row& row) {
      LinkCheckRow check;
      check.Check.BookID = row.Text(0);
      check.Check.URL = row.Text(1);
      check.Checked = row.Text(2);
      auto outcome = outcomeOf(row.Text(3));
      // Returning false stops the query, and `read` carries the outcome error so it is reported
      // after the query's own error.
      if (!outcome) {
        read = Fail(outcome.error());
        return false;
      }
      check.Check.Outcome = *outcome;
      // Status is set only when the column yields an integer; otherwise it keeps its default.
      if (auto status = row.Int64(4)) check.Check.Status = null::From(*status);
      check.Check.FinalURL = row.NullText(5);
      check.Check.Error = row.NullText(6);
      found.push_back(std::move(check));
      return true;
    });
    if (!done) return Fail("error while querying: %w", done.error());
    if (!read) return Fail("error building results while querying: %w", read.error());
  }
  return found;
}

}  // namespace sorvane::db
