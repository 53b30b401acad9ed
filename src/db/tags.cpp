/*
 * Builds and runs the statements for tags: adding tag rows, linking tags to one bookmark and
 * unlinking them, deleting tags that no bookmark carries, and listing tags with filters, paging
 * and a limit. Each operation builds its statement with the matching *Statement function and runs
 * it with exec or query. AddTags, LinkTags and UnlinkTags return at once on an empty list, so
 * their statements never run without a tag.
 */
#include "db/db.hpp"
#include "db/execute.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

Statement addTagsStatement(const std::vector<std::string>& tags) {
  Statement stmt;
  stmt.Add(R"sql(INSERT INTO "tags"("tag") VALUES)sql");
  // One "(?)" tuple per tag: the first follows VALUES after a space, the rest are joined by
  // commas, so tags {"a","b"} give VALUES (?),(?).
  for (size_t i = 0; i < tags.size(); ++i) stmt.Add(i == 0 ? Join::kSpace : Join::kComma, "(?)", {tags[i]});
  return stmt;
}

Statement linkTagsStatement(const std::string& id, const std::vector<std::string>& tags) {
  Statement stmt;
  stmt.Add(R"sql(INSERT INTO "bookmarks_tags"("bookmark_id", "tag") VALUES)sql");
  // Each tuple binds the same bookmark id beside one tag, so two tags give (?, ?),(?, ?) with id
  // bound twice.
  for (size_t i = 0; i < tags.size(); ++i) stmt.Add(i == 0 ? Join::kSpace : Join::kComma, "(?, ?)", {id, tags[i]});
  return stmt;
}

Statement unlinkTagsStatement(const std::string& id, const std::vector<std::string>& tags) {
  Statement stmt;
  stmt.Add(R"sql(DELETE FROM "bookmarks_tags" WHERE "bookmark_id" = ? AND "tag" IN (?))sql", {id, tags});
  return stmt;
}

Statement cleanOrphanedTagsStatement(const std::vector<std::string>& tags) {
  Statement stmt;
  stmt.Add(R"sql(DELETE FROM "tags" WHERE "tag" IN (?) AND NOT EXISTS (SELECT 1 FROM "bookmarks_tags" WHERE )sql"
           R"sql("bookmarks_tags"."tag" = "tags"."tag"))sql",
           {tags});
  return stmt;
}

Statement getTagsStatement(const GetTagsArgs& args) {
  // Any direction other than kAsc, kUnknown included, sorts and pages descending.
  const bool ascending = args.Direction == Direction::kAsc;
  Statement where("WHERE");
  if (!args.Tags.empty()) where.Add(Join::kAnd, R"sql("tag" IN (?))sql", {args.Tags});
  // The query is wrapped as %query%, so it matches anywhere within a tag: "go" finds "golang" and
  // "ergo".
  if (args.Query.Dirty && args.Query.Valid) {
    // Not escaped: % and _ in the query act as wildcards.
    where.Add(Join::kAnd, R"sql("tag" IN (SELECT "tag" FROM "tags_fts" WHERE "tag" LIKE ?))sql",
              {"%" + args.Query.String + "%"});
  }
  // After is the last tag already handed out, and its comparison follows the sort. Ascending with
  // After "go" gives "tag" > 'go', so the next page starts just past it.
  if (args.After.Dirty && args.After.Valid) {
    where.Add(Join::kAnd, ascending ? R"sql("tag" > ?)sql" : R"sql("tag" < ?)sql", {args.After.String});
  }
  Statement stmt;
  stmt.Add(R"sql(SELECT "tag" FROM "tags")sql");
  stmt.Add(Join::kSpace, "?", {where});
  stmt.Add(Join::kSpace, ascending ? R"sql(ORDER BY "tag" ASC)sql" : R"sql(ORDER BY "tag" DESC)sql");
  // Without First, every tag that passes the filters is returned.
  if (args.First.Dirty && args.First.Valid) stmt.Add(Join::kSpace, "LIMIT ?", {args.First.Int64});
  return stmt;
}

Result<void> AddTags(Transaction& tx, const std::vector<std::string>& tags) {
  if (tags.empty()) return {};
  return exec(tx, addTagsStatement(tags));
}

Result<void> LinkTags(Transaction& tx, const std::string& id, const std::vector<std::string>& tags) {
  if (tags.empty()) return {};
  return exec(tx, linkTagsStatement(id, tags));
}

Result<std::vector<std::string>> GetTags(Transaction& tx, const GetTagsArgs& args) {
  return query<std::string>(tx, getTagsStatement(args));
}

Result<void> UnlinkTags(Transaction& tx, const std::string& id, const std::vector<std::string>& tags) {
  if (tags.empty()) return {};
  return exec(tx, unlinkTagsStatement(id, tags));
}

Result<void> CleanOrphanedTags(Transaction& tx, const std::vector<std::string>& tags) {
  // Runs also for an empty list: IN () matches nothing.
  return exec(tx, cleanOrphanedTagsStatement(tags));
}

}  // namespace sorvane::db
