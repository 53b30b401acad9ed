#include "db/search.hpp"

#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/execute.hpp"
#include "db/statements.hpp"

namespace sorvane::db {

namespace {

// The candidates are read from the full-text table itself: its rowid is the
// bookmark's key and it holds every searched column, so a row costs one
// lookup instead of one in the keys and one more in the bookmarks.
constexpr std::string_view kFrom = R"sql( FROM "bookmarks_fts")sql";
constexpr std::string_view kCandidateColumns = R"sql(SELECT "rowid","id","name","url","description")sql";
constexpr std::string_view kMatch = R"sql("bookmarks_fts" MATCH ?)sql";
// The keys of the rows that the index finds for a query.
constexpr std::string_view kMatchedKeys = R"sql(SELECT "rowid" FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ?)sql";
constexpr std::string_view kTaggedKeys = R"sql(SELECT "key" FROM "bookmarks_tags" WHERE "tag" IN (?))sql";
constexpr std::string_view kSubtreeKeys =
    R"sql(WITH RECURSIVE "tree"("id") AS (SELECT "id" FROM "bookmarks" WHERE "parent_id" = ? UNION )sql"
    R"sql(SELECT "bookmarks"."id" FROM "bookmarks" INNER JOIN "tree" ON "bookmarks"."parent_id" = "tree"."id") )sql"
    R"sql(SELECT "k"."key" FROM "tree" INNER JOIN "bookmarks_keys" AS "k" ON "k"."id" = "tree"."id")sql";

// The phrases as one full-text query: each in double quotes, its own
// doubled, joined by OR, in parentheses.
std::string matchOf(const std::vector<std::string>& phrases) {
  std::string match = "(";
  for (const auto& phrase : phrases) {
    if (match.size() > 1) match += " OR ";
    match += '"';
    for (const char c : phrase) {
      match += c;
      if (c == '"') match += '"';
    }
    match += '"';
  }
  return match + ")";
}

// A set of keys a candidate must be in.
struct KeySet {
  std::string select;
  std::vector<Arg> args;
};

void appendAnd(std::string& query, const std::string& part) {
  if (!query.empty()) query += " AND ";
  query += part;
}

}  // namespace

Result<Statement> searchCandidatesStatement(const SearchArgs& args, Use use) {
  // The terms that only the index can find make one full-text query; a term
  // that a tag can stand for, the tag terms and the folder are sets of keys.
  std::string indexed;
  std::string in_name;
  std::vector<KeySet> key_sets;
  for (const auto& term : args.Terms) {
    if (term.Phrases.empty()) {
      if (args.Part != SearchPart::kAll) return errors::Fail(errors::Error::New("a term the index cannot look up"));
      continue;
    }
    const std::string match = matchOf(term.Phrases);
    appendAnd(in_name, R"("name" : )" + match);
    if (term.Tags.empty()) {
      appendAnd(indexed, match);
    } else if (args.Part != SearchPart::kInName) {
      // A row whose name holds every term matches whatever its tags.
      key_sets.push_back({std::string(kMatchedKeys) + " UNION " + std::string(kTaggedKeys), {match, term.Tags}});
    }
  }
  const std::string match = args.Part == SearchPart::kInName ? in_name : indexed;
  for (const auto& tags : args.RequiredTags) key_sets.push_back({std::string(kTaggedKeys), {tags}});
  if (args.Folder.Dirty && args.Folder.Valid) {
    key_sets.push_back({std::string(kSubtreeKeys), {args.Folder.String}});
  }

  Statement stmt;
  if (use != Use::kRows) {
    // The keys alone, one set intersected with the next: no row of the
    // full-text table or of the keys is read for a key the index found.
    if (!match.empty()) key_sets.insert(key_sets.begin(), KeySet{std::string(kMatchedKeys), {match}});
    Statement sets;
    if (key_sets.empty()) sets.Add(R"sql(SELECT "key" FROM "bookmarks_keys")sql");
    for (auto& set : key_sets) {
      sets.Add(Join::kSpace, std::string(sets.Empty() ? "" : "INTERSECT ") + "SELECT * FROM (" + set.select + ")",
               std::move(set.args));
    }
    if (use == Use::kCount) {
      stmt.Add("SELECT count(*) FROM (?)", {sets});
    } else {
      stmt.Add("?", {sets});
    }
    return stmt;
  }
  if (match.empty() && key_sets.empty()) {
    // Every row, for the caller to test: the full-text table's own store of
    // the texts ("c0" to "c3" are its columns in order) is read straight
    // through. It holds the searched columns alone, in fewer pages than the
    // bookmarks, and at about half the cost of the full-text table's scan.
    stmt.Add(R"sql(SELECT "id","c0","c1","c2","c3" FROM "bookmarks_fts_content")sql");
    return stmt;
  }
  stmt.Add(std::string(kCandidateColumns) + std::string(kFrom));
  // With a full-text query the index finds the rows and the key sets only
  // filter them ("+" keeps the planner from seeking each key in the query);
  // without one, the first set's keys are looked up one by one.
  const std::string key = match.empty() ? R"sql("bookmarks_fts"."rowid")sql" : R"sql(+"bookmarks_fts"."rowid")sql";
  Statement where("WHERE");
  if (!match.empty()) where.Add(Join::kAnd, std::string(kMatch), {match});
  for (auto& set : key_sets) where.Add(Join::kAnd, key + " IN (" + set.select + ")", std::move(set.args));
  stmt.Add(Join::kSpace, "?", {where});
  return stmt;
}

Result<void> ForEachSearchCandidate(Transaction& tx, const SearchArgs& args,
                                    const std::function<void(const SearchRow&)>& each) {
  auto stmt = searchCandidatesStatement(args, Use::kRows);
  if (!stmt) return errors::Fail("error building query while searching: %w", stmt.error());
  auto built = stmt->Build();
  if (!built) return errors::Fail("error building query while searching: %w", built.error());
  auto done = tx.Query(built->sql, built->params, [&](const Row& row) {
    each(SearchRow{row.Int64(0).value_or(0), row.View(1), row.View(2), row.View(3), row.View(4), row.IsNull(3)});
    return true;
  });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return {};
}

namespace {

// The keys a statement reads, in its first column.
Result<std::vector<std::int64_t>> keysOf(Transaction& tx, const Statement& stmt) {
  auto built = stmt.Build();
  if (!built) return errors::Fail("error building query while searching: %w", built.error());
  std::vector<std::int64_t> keys;
  auto done = tx.Query(built->sql, built->params, [&](const Row& row) {
    keys.push_back(row.Int64(0).value_or(0));
    return true;
  });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return keys;
}

}  // namespace

Result<std::vector<std::int64_t>> SearchCandidateKeys(Transaction& tx, const SearchArgs& args) {
  auto stmt = searchCandidatesStatement(args, Use::kKeys);
  if (!stmt) return errors::Fail("error building query while searching: %w", stmt.error());
  return keysOf(tx, *stmt);
}

Result<MatchKeys> SearchMatchKeys(Transaction& tx, const SearchArgs& args) {
  std::string match;
  std::string terms;
  for (size_t i = 0; i < args.Terms.size(); ++i) {
    const auto& term = args.Terms[i];
    if (term.Phrases.empty() || !term.Tags.empty() || i >= 64) {
      return errors::Fail(errors::Error::New("a term the index alone cannot find"));
    }
    appendAnd(match, matchOf(term.Phrases));
    terms.append(term.Phrases.size(), static_cast<char>('0' + i));
  }
  if (match.empty() || !args.RequiredTags.empty() || (args.Folder.Dirty && args.Folder.Valid)) {
    return errors::Fail(errors::Error::New("matches the index alone cannot find"));
  }
  MatchKeys keys;
  auto done = tx.Query(
      R"sql(SELECT "rowid", sorvane_in_name("bookmarks_fts", ?) FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ?)sql",
      {terms, match}, [&](const Row& row) {
        const std::int64_t key = row.Int64(0).value_or(0);
        keys.All.push_back(key);
        if (row.Int64(1).value_or(0) != 0) keys.InName.push_back(key);
        return true;
      });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return keys;
}

Result<std::int64_t> CountSearchCandidates(Transaction& tx, const SearchArgs& args) {
  auto stmt = searchCandidatesStatement(args, Use::kCount);
  if (!stmt) return errors::Fail("error building query while searching: %w", stmt.error());
  auto n = count(tx, *stmt);
  if (!n) return errors::Fail("error while searching: %w", n.error());
  return n;
}

Result<void> ForEachPlainSearchName(Transaction& tx, bool folders, std::string_view from,
                                    const std::function<bool(const SearchNameRow&)>& each) {
  // One stretch of the order index, read without a row of the table.
  constexpr std::string_view kInOrder =
      R"sql(SELECT "key","id","name" FROM "search_names" WHERE "plain" = 1 AND "folder" = ? )sql"
      R"sql(AND "name" COLLATE NOCASE >= ? ORDER BY "name" COLLATE NOCASE, "id")sql";
  auto done = tx.Query(kInOrder, {std::int64_t{folders ? 1 : 0}, std::string(from)}, [&](const Row& row) {
    return each(SearchNameRow{row.Int64(0).value_or(0), row.View(1), row.View(2), folders});
  });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return {};
}

Result<void> ForEachOtherSearchName(Transaction& tx, const std::function<void(const SearchNameRow&)>& each) {
  constexpr std::string_view kOthers =
      R"sql(SELECT "key","id","name","folder" FROM "search_names" WHERE "plain" = 0)sql";
  auto done = tx.Query(kOthers, {}, [&](const Row& row) {
    each(SearchNameRow{row.Int64(0).value_or(0), row.View(1), row.View(2), row.Int64(3).value_or(0) != 0, false});
    return true;
  });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return {};
}

Result<void> ForEachSearchNameOf(Transaction& tx, const std::vector<std::int64_t>& keys,
                                 const std::function<void(const SearchNameRow&)>& each) {
  if (keys.empty()) return {};
  // The keys are the index's own integers, written into the statement.
  const std::string sql =
      fmt::format(R"sql(SELECT "key","id","name","folder","plain" FROM "search_names" WHERE "key" IN ({}))sql",
                  fmt::join(keys, ","));
  auto done = tx.Query(sql, {}, [&](const Row& row) {
    each(SearchNameRow{row.Int64(0).value_or(0), row.View(1), row.View(2), row.Int64(3).value_or(0) != 0,
                       row.Int64(4).value_or(0) != 0});
    return true;
  });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return {};
}

Result<void> ForEachSearchURL(Transaction& tx, const std::vector<std::int64_t>& keys,
                              const std::function<void(std::int64_t, std::string_view)>& each) {
  if (keys.empty()) return {};
  // The keys are the index's own integers, written into the statement.
  const std::string sql =
      fmt::format(R"sql(SELECT "rowid","url" FROM "bookmarks_fts" WHERE "rowid" IN ({}) AND "url" IS NOT NULL)sql",
                  fmt::join(keys, ","));
  auto done = tx.Query(sql, {}, [&](const Row& row) {
    each(row.Int64(0).value_or(0), row.View(1));
    return true;
  });
  if (!done) return errors::Fail("error while searching: %w", done.error());
  return {};
}

Result<std::vector<std::int64_t>> TaggedKeys(Transaction& tx, const std::vector<std::string>& tags) {
  if (tags.empty()) return std::vector<std::int64_t>{};
  Statement stmt;
  stmt.Add(std::string(kTaggedKeys), {tags});
  return keysOf(tx, stmt);
}

Result<std::vector<BookDTO>> GetBooksByID(Transaction& tx, const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<BookDTO>{};
  Statement stmt;
  stmt.Add(selectBooks("parent_name") + R"sql( WHERE "child"."id" IN (?))sql", {ids});
  return query<BookDTO>(tx, stmt);
}

}  // namespace sorvane::db
