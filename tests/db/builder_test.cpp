/*
 * Checks the SQL text and the ordered parameter list that the statement builder produces, from the
 * joining rules of `Statement` up to each listing, write, tag and tree query. Each test builds
 * `Statement` values directly or through one of the `...Statement` factories, then passes them as
 * `TextCase` rows to `expectTexts`. `expectTexts` calls `Build` and compares the text and the
 * parameters exactly. Nested statements, list expansion and placeholder counting are checked
 * first, because every factory's output rests on them. Later tests trace how each `GetBooksArgs`
 * or `GetTagsArgs` field turns into a `WHERE` condition, an `ORDER BY` and a `LIMIT`, and the
 * parameters they add.
 */
#include "db/builder.hpp"

#include <gtest/gtest.h>

#include "db/statements.hpp"

namespace sorvane::db {
namespace {

using null::From;

// One expected build: `name` labels failures, `sql` must equal the built text and `params` the
// bound values, in placeholder order.
struct TextCase {
  std::string name;
  Statement stmt;
  std::string sql;
  std::vector<Param> params;
};

// Builds every case in turn. The `ASSERT_TRUE` returns from this helper on a failed build, so the
// cases after it in the same call are not checked.
void expectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = c.stmt.Build();
    ASSERT_TRUE(built) << built.error().Message();
    EXPECT_EQ(built->sql, c.sql);
    EXPECT_EQ(built->params, c.params);
  }
}

// Makes a `WHERE` statement from (join, text) pairs. Given no pairs it renders as nothing at all,
// keyword included, as the first case of `JoiningRules` shows.
Statement where(std::vector<std::pair<Join, std::string>> pieces) {
  Statement w("WHERE");
  for (auto& [join, text] : pieces) w.Add(join, text);
  return w;
}

TEST(StatementTest, JoiningRules) {
  Statement nested_empty;
  // The empty `WHERE` fills the `?` with nothing, but the two `kSpace` joins around it stay, hence
  // the double space expected below.
  nested_empty.Add("SELECT 1").Add(Join::kSpace, "?", {where({})}).Add(Join::kSpace, "LIMIT 1");
  Statement nested;
  Statement cond("WHERE");
  // The join of the first piece is dropped and the keyword leads instead, giving `WHERE a = ? OR b
  // IN (?,?)`.
  cond.Add(Join::kAnd, "a = ?", {std::int64_t{1}}).Add(Join::kOr, "b IN (?)", {std::vector<std::string>{"x", "y"}});
  // Passing `cond` as the argument of `?` splices in its text, and its three parameters go between
  // `"first"` and `true`. `kComma` joins with a bare comma.
  nested.Add("SELECT ?", {"first"}).Add(Join::kSpace, "?", {cond}).Add(Join::kComma, "c = ?", {true});
  Statement lists;
  // A vector argument becomes one placeholder per element. With zero elements the parentheses stay
  // empty, so the text is `IN ()` with no parameter.
  lists.Add("IN (?)", {std::vector<std::string>{}})
      .Add(Join::kAnd, "IN (?)", {std::vector<std::string>{"one"}})
      .Add(Join::kOr, "IN (?)", {std::vector<std::string>{"a", "b", "c"}});
  Statement values;
  // Each scalar, a null, a null wrapper or a wrapper flagged as not supplied, fills exactly one
  // placeholder and is passed through as one parameter.
  values.Add("?,?,?,?,?,?", {nullptr, "text", std::int64_t{-7}, false, NullString{}, null::NullInt64{3, true, false}});
  Statement trimmed;
  // Whitespace is trimmed only at the ends of the whole result: the blank first piece, the
  // trailing newline and the empty `SET` all vanish.
  trimmed.Add("  ").Add(Join::kSpace, "SELECT 1\n").Add(Join::kSpace, "?", {Statement("SET")});

  expectTexts({
      {"empty nested statement leaves two spaces", nested_empty, "SELECT 1  LIMIT 1", {}},
      {"nested statement keeps its joins and parameter positions",
       nested,
       "SELECT ? WHERE a = ? OR b IN (?,?),c = ?",
       {"first", std::int64_t{1}, "x", "y", true}},
      {"lists expand, empty to nothing", lists, "IN () AND IN (?) OR IN (?,?,?)", {"one", "a", "b", "c"}},
      {"single values stay one placeholder each",
       values,
       "?,?,?,?,?,?",
       {nullptr, "text", std::int64_t{-7}, false, NullString{}, null::NullInt64{3, true, false}}},
      {"ends are trimmed", trimmed, "SELECT 1", {}},
  });
}

TEST(StatementTest, PlaceholdersMustMatchArguments) {
  Statement missing;
  missing.Add("a = ? AND b = ?", {"x"});
  // The message quotes the text of the piece whose placeholders ran out.
  EXPECT_EQ(missing.Build().error().Message(), "more placeholders than arguments in \"a = ? AND b = ?\"");
  Statement extra;
  extra.Add("SELECT 1").Add(Join::kSpace, "?", {where({{Join::kAnd, "a = ?"}})});
  // In a nested statement the error names the inner piece `a = ?`, not the outer `?` that holds
  // it.
  EXPECT_EQ(extra.Build().error().Message(), "more placeholders than arguments in \"a = ?\"");
  Statement surplus;
  surplus.Add("a = ?", {"x", "y"});
  // Too many arguments is an error too, not silently dropped.
  EXPECT_EQ(surplus.Build().error().Message(), "more arguments than placeholders in \"a = ?\"");
}

// The select list and self-join shared by every listing query. The tests below append the expected
// `WHERE`, `ORDER BY` and `LIMIT` tails to it.
constexpr std::string_view kSelectBooks =
    R"sql(SELECT "child"."id","child"."url","child"."name","child"."description","child"."parent_id","child"."is_folder","child"."order","parent"."name" AS "parent_name",IFNULL((SELECT GROUP_CONCAT("tag") FROM "bookmarks_tags" WHERE "bookmark_id" = "child"."id"), '') AS "tags" FROM "bookmarks" AS "child" LEFT JOIN "bookmarks" AS "parent" ON "parent"."id" = "child"."parent_id")sql";

// Reports a failed factory call without stopping the test and returns an empty `Statement`. Its
// empty text then fails the text comparison for that case.
Statement listing(GetBooksArgs args) {
  auto stmt = getBooksStatement(args);
  EXPECT_TRUE(stmt) << stmt.error().Message();
  return stmt ? *stmt : Statement();
}

// The children of F matching abc, tagged t1 or t2, after X, 20 per page.
GetBooksArgs example() {
  GetBooksArgs args;
  args.ParentID = From("F");
  args.Query = From("abc");
  args.Tags = {"t1", "t2"};
  args.After = From("X");
  args.Order = Order::kManual;
  args.Direction = Direction::kAsc;
  args.First = From(std::int64_t{20});
  return args;
}

// The search text appears four times: quoted for the full-text `MATCH` and wrapped in `%` for each
// of the three `LIKE`s. `After` appears three times, twice for the order subqueries and once for
// the id tie-break.
TEST(StatementTextTest, ListingExample) {
  const GetBooksArgs args = example();
  expectTexts({{
      "children of F matching abc, tagged t1 or t2, after X, 20 per page",
      listing(args),
      R"sql(SELECT "child"."id","child"."url","child"."name","child"."description","child"."parent_id","child"."is_folder","child"."order","parent"."name" AS "parent_name",IFNULL((SELECT GROUP_CONCAT("tag") FROM "bookmarks_tags" WHERE "bookmark_id" = "child"."id"), '') AS "tags" FROM "bookmarks" AS "child" LEFT JOIN "bookmarks" AS "parent" ON "parent"."id" = "child"."parent_id" WHERE "child"."parent_id" = ? AND "child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ?) AND ("child"."name" LIKE ? OR "child"."description" LIKE ? OR "child"."url" LIKE ?) AND "child"."id" IN (SELECT "bookmark_id" FROM "bookmarks_tags" WHERE "tag" IN (?,?)) AND ("child"."order" > (SELECT "order" FROM "bookmarks" WHERE "id" = ?) OR ("child"."order" = (SELECT "order" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."order" ASC,"child"."id" ASC LIMIT ?)sql",
      {"F", "\"abc\"", "%abc%", "%abc%", "%abc%", "t1", "t2", "X", "X", "X", std::int64_t{20}},
  }});
}

TEST(StatementTextTest, SearchWindow) {
  const GetBooksArgs args = example();
  // 600 is the size of the window: it becomes the inner `LIMIT`, and `First` stays the outer one.
  auto stmt = searchWindowStatement(args, 600);
  ASSERT_TRUE(stmt) << stmt.error().Message();
  // Every filter but the search chooses the window; the search is tested on
  // the rows in it.
  expectTexts({{
      "children of F matching abc, tagged t1 or t2, after X, 20 per page, among the next 600",
      *stmt,
      std::string(kSelectBooks) +
          R"sql( WHERE "child"."parent_id" = ? AND ("child"."name" LIKE ? OR "child"."description" LIKE ? OR "child"."url" LIKE ?) AND "child"."id" IN (SELECT "bookmark_id" FROM "bookmarks_tags" WHERE "tag" IN (?,?)) AND ("child"."order" > (SELECT "order" FROM "bookmarks" WHERE "id" = ?) OR ("child"."order" = (SELECT "order" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) AND "child"."rowid" IN (SELECT "child"."rowid" FROM "bookmarks" AS "child" WHERE "child"."parent_id" = ? AND "child"."id" IN (SELECT "bookmark_id" FROM "bookmarks_tags" WHERE "tag" IN (?,?)) AND ("child"."order" > (SELECT "order" FROM "bookmarks" WHERE "id" = ?) OR ("child"."order" = (SELECT "order" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."order" ASC,"child"."id" ASC LIMIT ?) ORDER BY "child"."order" ASC,"child"."id" ASC LIMIT ?)sql",
      {"F", "%abc%", "%abc%", "%abc%", "t1", "t2", "X", "X", "X", "F", "t1", "t2", "X", "X", "X", std::int64_t{600},
       std::int64_t{20}},
  }});
}

TEST(StatementTextTest, ListingConditionsAndOrders) {
  const std::string base(kSelectBooks);
  std::vector<TextCase> cases;
  GetBooksArgs args;
  args.Order = Order::kName;
  args.Direction = Direction::kAsc;
  // With no conditions the empty `WHERE` still leaves its join, giving two spaces before `ORDER
  // BY`.
  cases.push_back({"no filters", listing(args), base + R"sql(  ORDER BY "child"."name" ASC,"child"."id" ASC)sql", {}});

  GetBooksArgs single = args;
  // Setting `IncludeFolders` alone filters to folders only, bound as `true`.
  single.ID = "i";
  single.IncludeFolders = true;
  // A supplied value that is null turns into `IS NULL` with no parameter, rather than `= ?`.
  single.ParentID = NullString{"", false, true};
  single.First = null::NullInt64{5, true, false};  // not supplied: no limit
  cases.push_back(
      {"id, folders only, top level",
       listing(single),
       base +
           R"sql( WHERE "child"."id" = ? AND "child"."is_folder" = ? AND "child"."parent_id" IS NULL ORDER BY "child"."name" ASC,"child"."id" ASC)sql",
       {"i", true}});

  // Two characters (six bytes) give the trigram index nothing to look up;
  // every row's own columns are tested instead, read in the table's order,
  // and the matches sorted.
  GetBooksArgs short_search = args;
  short_search.Query = From("日本");
  std::string every_row = base;
  // Swaps the first `AS "child"` (ten characters), the one in the `FROM` clause, for the unindexed
  // form the short search expects.
  every_row.replace(every_row.find(R"sql(AS "child")sql"), 10, R"sql(AS "child" NOT INDEXED)sql");
  cases.push_back(
      {"short search",
       listing(short_search),
       every_row +
           R"sql( WHERE ("child"."name" LIKE ? OR "child"."description" LIKE ? OR "child"."url" LIKE ?) ORDER BY +"child"."name" ASC,"child"."id" ASC)sql",
       {"%日本%", "%日本%", "%日本%"}});

  // A wildcard is no phrase: each column is looked up with its own LIKE.
  GetBooksArgs wildcard = args;
  // The underscore is a `LIKE` wildcard. The full-text subquery becomes a `UNION` of three
  // per-column `LIKE`s, and no outer `LIKE` test is added.
  wildcard.Query = From("abc_d");
  cases.push_back(
      {"search with a wildcard",
       listing(wildcard),
       base +
           R"sql( WHERE "child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "name" LIKE ? UNION SELECT "id" FROM "bookmarks_fts" WHERE "description" LIKE ? UNION SELECT "id" FROM "bookmarks_fts" WHERE "url" LIKE ?) ORDER BY "child"."name" ASC,"child"."id" ASC)sql",
       {"%abc_d%", "%abc_d%", "%abc_d%"}});
  GetBooksArgs quoted = args;
  // For the phrase, each inner double quote is doubled and the whole is wrapped in quotes. The
  // `LIKE` patterns keep the raw text between `%` signs.
  quoted.Query = From("say \"hi\"");
  cases.push_back(
      {"phrase with quotes",
       listing(quoted),
       base +
           R"sql( WHERE "child"."id" IN (SELECT "id" FROM "bookmarks_fts" WHERE "bookmarks_fts" MATCH ?) AND ("child"."name" LIKE ? OR "child"."description" LIKE ? OR "child"."url" LIKE ?) ORDER BY "child"."name" ASC,"child"."id" ASC)sql",
       {"\"say \"\"hi\"\"\"", "%say \"hi\"%", "%say \"hi\"%", "%say \"hi\"%"}});

  GetBooksArgs bookmarks = args;
  // `IncludeBookmarks` alone keeps only non-folders, bound as `false`.
  bookmarks.IncludeBookmarks = true;
  bookmarks.ParentID = NullString{"ignored", true, false};  // not supplied: no parent filter
  cases.push_back({"bookmarks only",
                   listing(bookmarks),
                   base + R"sql( WHERE "child"."is_folder" = ? ORDER BY "child"."name" ASC,"child"."id" ASC)sql",
                   {false}});

  // Descending pages compare with `<` and ascending ones with `>`, but the id tie-break stays `>`
  // and `ASC` in every direction.
  const std::vector<std::tuple<std::string, Order, Direction, std::string>> orders = {
      {"name asc", Order::kName, Direction::kAsc,
       R"sql(("child"."name" > (SELECT "name" FROM "bookmarks" WHERE "id" = ?) OR ("child"."name" = (SELECT "name" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."name" ASC,"child"."id" ASC)sql"},
      {"name desc", Order::kName, Direction::kDesc,
       R"sql(("child"."name" < (SELECT "name" FROM "bookmarks" WHERE "id" = ?) OR ("child"."name" = (SELECT "name" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."name" DESC,"child"."id" ASC)sql"},
      {"modified asc", Order::kModified, Direction::kAsc,
       R"sql(("child"."modified" > (SELECT "modified" FROM "bookmarks" WHERE "id" = ?) OR ("child"."modified" = (SELECT "modified" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."modified" ASC,"child"."id" ASC)sql"},
      {"modified desc", Order::kModified, Direction::kDesc,
       R"sql(("child"."modified" < (SELECT "modified" FROM "bookmarks" WHERE "id" = ?) OR ("child"."modified" = (SELECT "modified" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."modified" DESC,"child"."id" ASC)sql"},
      {"manual asc", Order::kManual, Direction::kAsc,
       R"sql(("child"."order" > (SELECT "order" FROM "bookmarks" WHERE "id" = ?) OR ("child"."order" = (SELECT "order" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."order" ASC,"child"."id" ASC)sql"},
      {"manual desc", Order::kManual, Direction::kDesc,
       R"sql(("child"."order" < (SELECT "order" FROM "bookmarks" WHERE "id" = ?) OR ("child"."order" = (SELECT "order" from "bookmarks" WHERE "id" = ?) AND "child"."id" > ?)) ORDER BY "child"."order" DESC,"child"."id" ASC)sql"},
  };
  for (const auto& [name, order, direction, tail] : orders) {
    // A fresh argument set with only `After` set, so the paging condition is the whole `WHERE` and
    // is joined by one space.
    GetBooksArgs paged;
    paged.Order = order;
    paged.Direction = direction;
    paged.After = From("c");
    cases.push_back({name, listing(paged), base + " WHERE " + tail, {"c", "c", "c"}});
  }
  expectTexts(cases);

  GetBooksArgs unknown = args;
  unknown.Order = Order::kUnknown;
  // Order and direction are each checked, and an unknown value of either fails the build with its
  // own message instead of producing SQL.
  EXPECT_EQ(getBooksStatement(unknown).error().Message(), "unknown listing order");
  unknown = args;
  unknown.Direction = Direction::kUnknown;
  EXPECT_EQ(getBooksStatement(unknown).error().Message(), "unknown listing direction");
}

TEST(StatementTextTest, Writes) {
  UpdateBookArgs rename;
  // Only the fields that are set appear in `SET`, in a fixed column order. Updates of books always
  // add `is_folder = false` to the `WHERE`.
  rename.Name = From("n");
  rename.Order = "k";
  // Aggregate order is name, url, description, parent, order, as the expected `SET` list shows. In
  // `SET` a supplied null is bound as a parameter, not written as `IS NULL`.
  UpdateBookArgs all{From("n"), From("u"), NullString{"", false, true}, NullString{"", false, true}, "k"};
  const NullString no_parent{"", false, true};
  expectTexts({
      {"update book name and order",
       updateBookStatement("i", rename),
       R"sql(UPDATE "bookmarks" SET "name" = ?,"order" = ? WHERE "id" = ? AND "is_folder" = ?)sql",
       {From("n"), "k", "i", false}},
      {"update book everything",
       updateBookStatement("i", all),
       R"sql(UPDATE "bookmarks" SET "name" = ?,"url" = ?,"description" = ?,"parent_id" = ?,"order" = ? WHERE "id" = ? AND "is_folder" = ?)sql",
       {From("n"), From("u"), no_parent, no_parent, "k", "i", false}},
      {"update folder",
       updateFolderStatement("i", From("n"), From("p"), "k"),
       R"sql(UPDATE "bookmarks" SET "name" = ?,"parent_id" = ?,"order" = ? WHERE "id" = ? AND "is_folder" = ?)sql",
       {From("n"), From("p"), "k", "i", true}},
      {"add book",
       addBookStatement("i", "u", "n", "k", NullString{}, From("p")),
       R"sql(INSERT INTO "bookmarks"("id", "url", "is_folder", "name", "description", "parent_id", "order") VALUES(?, ?, ?, ?, ?, ?, ?))sql",
       {"i", "u", false, "n", NullString{}, From("p"), "k"}},
      {"add folder",
       addFolderStatement("i", "n", NullString{}, "k"),
       R"sql(INSERT INTO "bookmarks"("id", "is_folder", "name", "parent_id", "order") VALUES(?, ?, ?, ?, ?))sql",
       {"i", true, "n", NullString{}, "k"}},
      {"remove folder",
       removeStatement("i", true),
       R"sql(DELETE FROM "bookmarks" WHERE id = ? AND is_folder = ?)sql",
       {"i", true}},
      {"max order in a folder",
       maxOrderStatement(NullString{"p", true, false}),
       R"sql(SELECT IFNULL(MAX("bookmarks"."order"), '') AS "order" FROM "bookmarks" WHERE "bookmarks"."parent_id" = ?)sql",
       {"p"}},
      {"max order at the top level",
       maxOrderStatement(NullString{"p", false, true}),
       R"sql(SELECT IFNULL(MAX("bookmarks"."order"), '') AS "order" FROM "bookmarks" WHERE "bookmarks"."parent_id" IS NULL)sql",
       {}},
      {"next order",
       nextOrderStatement(From("p"), "k"),
       R"sql(SELECT IFNULL(MIN("bookmarks"."order"), '') AS "order" FROM "bookmarks" WHERE "bookmarks"."parent_id" = ? AND "bookmarks"."order" > ?)sql",
       {"p", "k"}},
      {"previous order at the top level",
       prevOrderStatement(NullString{}, "k"),
       R"sql(SELECT IFNULL(MAX("bookmarks"."order"), '') AS "order" FROM "bookmarks" WHERE "bookmarks"."parent_id" IS NULL AND "bookmarks"."order" < ?)sql",
       {"k"}},
      {"exists",
       bookFolderExistsStatement("i", false),
       R"sql(SELECT COUNT(1) AS "num" FROM "bookmarks" WHERE "bookmarks"."id" = ? AND "bookmarks"."is_folder" = ?)sql",
       {"i", false}},
  });
}

TEST(StatementTextTest, Tags) {
  GetTagsArgs search;
  // With `Direction` left unset the tags come out descending, so `After` compares with `<`.
  search.Query = From("ab");
  search.After = From("m");
  search.First = From(std::int64_t{10});
  GetTagsArgs only;
  only.Tags = {"a", "b"};
  only.Direction = Direction::kAsc;
  only.After = From("a");
  // Each `INSERT` gets one `VALUES` group per tag. Linking repeats the bookmark id in every pair,
  // so two tags give four parameters.
  expectTexts({
      {"add three",
       addTagsStatement({"a", "b", "c"}),
       R"sql(INSERT INTO "tags"("tag") VALUES (?),(?),(?))sql",
       {"a", "b", "c"}},
      {"link two",
       linkTagsStatement("i", {"a", "b"}),
       R"sql(INSERT INTO "bookmarks_tags"("bookmark_id", "tag") VALUES (?, ?),(?, ?))sql",
       {"i", "a", "i", "b"}},
      {"unlink two",
       unlinkTagsStatement("i", {"a", "b"}),
       R"sql(DELETE FROM "bookmarks_tags" WHERE "bookmark_id" = ? AND "tag" IN (?,?))sql",
       {"i", "a", "b"}},
      {"clean none",
       cleanOrphanedTagsStatement({}),
       R"sql(DELETE FROM "tags" WHERE "tag" IN () AND NOT EXISTS (SELECT 1 FROM "bookmarks_tags" WHERE "bookmarks_tags"."tag" = "tags"."tag"))sql",
       {}},
      {"search after m, descending, ten per page",
       getTagsStatement(search),
       R"sql(SELECT "tag" FROM "tags" WHERE "tag" IN (SELECT "tag" FROM "tags_fts" WHERE "tag" LIKE ?) AND "tag" < ? ORDER BY "tag" DESC LIMIT ?)sql",
       {"%ab%", "m", std::int64_t{10}}},
      {"only these, ascending",
       getTagsStatement(only),
       R"sql(SELECT "tag" FROM "tags" WHERE "tag" IN (?,?) AND "tag" > ? ORDER BY "tag" ASC)sql",
       {"a", "b", "a"}},
      {"no filters", getTagsStatement({}), R"sql(SELECT "tag" FROM "tags"  ORDER BY "tag" DESC)sql", {}},
  });
}

TEST(StatementTextTest, Tree) {
  // The descendants query seeds the recursion with the item and joins children on `BOOK.id =
  // parent_id`. The parents query walks the other way, joining on `BOOK.parent_id = id`, and
  // `UNION` drops repeated rows.
  expectTexts({
      {"item and descendants",
       getParentAndChildrenStatement("i"),
       R"sql(WITH RECURSIVE BOOK AS (SELECT "child"."id","child"."url","child"."name","child"."description","child"."parent_id","child"."is_folder","child"."order","parent"."name" AS "parent",IFNULL((SELECT GROUP_CONCAT("tag") FROM "bookmarks_tags" WHERE "bookmark_id" = "child"."id"), '') AS "tags" FROM "bookmarks" AS "child" LEFT JOIN "bookmarks" AS "parent" ON "parent"."id" = "child"."parent_id" WHERE "child"."id" = ? UNION SELECT "child"."id","child"."url","child"."name","child"."description","child"."parent_id","child"."is_folder","child"."order","parent"."name" AS "parent",IFNULL((SELECT GROUP_CONCAT("tag") FROM "bookmarks_tags" WHERE "bookmark_id" = "child"."id"), '') AS "tags" FROM "bookmarks" AS "child" LEFT JOIN "bookmarks" AS "parent" ON "parent"."id" = "child"."parent_id" INNER JOIN BOOK ON BOOK.id = "child"."parent_id") SELECT "id","url","name","description","parent_id","is_folder","order","parent","tags" FROM BOOK)sql",
       {"i"}},
      {"names up to the top",
       getBookFolderParentsStatement("i"),
       R"sql(WITH RECURSIVE BOOK AS (SELECT "child"."id","child"."url","child"."name","child"."parent_id" FROM "bookmarks" AS "child" WHERE "child"."id" = ? UNION SELECT "child"."id","child"."url","child"."name","child"."parent_id" FROM "bookmarks" AS "child" INNER JOIN BOOK ON BOOK.parent_id = "child"."id") SELECT "id","name","parent_id" FROM BOOK)sql",
       {"i"}},
  });
}

}  // namespace
}  // namespace sorvane::db
