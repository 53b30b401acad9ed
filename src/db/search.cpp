#include "db/search.hpp"

#include <string_view>

#include "db/execute.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

namespace {

constexpr std::string_view kColumns =
    R"sql(SELECT "child"."id","child"."url","child"."name","child"."description","child"."parent_id",)sql"
    R"sql("child"."is_folder" FROM "bookmarks" AS "child")sql";
// Rows that the trigram index finds for any of the phrases, or that carry
// one of the tags: one IN over a UNION, so that the planner looks the rows
// up by id instead of testing two conditions on every row.
constexpr std::string_view kIndexed =
    R"sql("child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ?)sql";
constexpr std::string_view kTagged = R"sql(SELECT "bookmark_id" FROM "bookmarks_tags" WHERE "tag" IN (?))sql";
// A term too short for the index, tested on the row: LIKE folds ASCII
// letters only, so every row holding other characters goes on to the
// caller's own test as well.
constexpr std::string_view kScanned =
    R"sql(("child"."name" LIKE ? ESCAPE '\' OR "child"."url" LIKE ? ESCAPE '\' OR "child"."description" LIKE ? )sql"
    R"sql(ESCAPE '\' OR "child"."name" GLOB ? OR "child"."url" GLOB ? OR "child"."description" GLOB ?)sql";
constexpr std::string_view kSubtree =
    R"sql("child"."id" IN (WITH RECURSIVE "tree"("id") AS (SELECT "id" FROM "bookmarks" WHERE "parent_id" = ? )sql"
    R"sql(UNION SELECT "bookmarks"."id" FROM "bookmarks" INNER JOIN "tree" ON "bookmarks"."parent_id" = "tree"."id") )sql"
    R"sql(SELECT "id" FROM "tree"))sql";

// Any character outside ASCII (and the control characters, which no term
// folds to anyway).
const std::string kNonASCII = "*[^\x01-\x7f]*";

// The phrases as one full-text query: each in double quotes, its own
// doubled, joined by OR.
std::string matchOf(const std::vector<std::string>& phrases) {
  std::string match;
  for (const auto& phrase : phrases) {
    if (!match.empty()) match += " OR ";
    match += '"';
    for (const char c : phrase) {
      match += c;
      if (c == '"') match += '"';
    }
    match += '"';
  }
  return match;
}

}  // namespace

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

Result<Statement> searchCandidatesStatement(const SearchArgs& args) {
  Statement where("WHERE");
  for (const auto& term : args.Terms) {
    if (!term.Phrases.empty()) {
      std::string text(kIndexed);
      std::vector<Arg> params{matchOf(term.Phrases)};
      if (!term.Tags.empty()) {
        text += " UNION " + std::string(kTagged);
        params.emplace_back(term.Tags);
      }
      where.Add(Join::kAnd, text + ")", std::move(params));
      continue;
    }
    const std::string pattern = "%" + EscapeLike(term.Text) + "%";
    std::string text(kScanned);
    std::vector<Arg> params{pattern, pattern, pattern, kNonASCII, kNonASCII, kNonASCII};
    if (!term.Tags.empty()) {
      text += R"sql( OR "child"."id" IN ()sql" + std::string(kTagged) + ")";
      params.emplace_back(term.Tags);
    }
    where.Add(Join::kAnd, text + ")", std::move(params));
  }
  for (const auto& tags : args.RequiredTags) {
    where.Add(Join::kAnd, R"sql("child"."id" IN ()sql" + std::string(kTagged) + ")", {tags});
  }
  if (args.Folder.Dirty && args.Folder.Valid) where.Add(Join::kAnd, std::string(kSubtree), {args.Folder.String});
  Statement stmt;
  stmt.Add(std::string(kColumns));
  stmt.Add(Join::kSpace, "?", {where});
  return stmt;
}

Result<std::vector<BookDTO>> SearchCandidates(Transaction& tx, const SearchArgs& args) {
  auto stmt = searchCandidatesStatement(args);
  if (!stmt) return errors::Fail("error building query while searching: %w", stmt.error());
  return query<BookDTO>(tx, *stmt);
}

Result<std::vector<std::string>> TaggedBookIDs(Transaction& tx, const std::vector<std::string>& tags) {
  if (tags.empty()) return std::vector<std::string>{};
  Statement stmt;
  stmt.Add(std::string(kTagged), {tags});
  return query<std::string>(tx, stmt);
}

Result<std::vector<BookDTO>> GetBooksByID(Transaction& tx, const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<BookDTO>{};
  Statement stmt;
  stmt.Add(selectBooks("parent_name") + R"sql( WHERE "child"."id" IN (?))sql", {ids});
  return query<BookDTO>(tx, stmt);
}

}  // namespace sorvane::db
