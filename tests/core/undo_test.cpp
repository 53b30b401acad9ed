#include <fmt/format.h>

#include <functional>

#include "core/transfer.hpp"
#include "fixture.hpp"
#include "support/sqlite_file.hpp"

namespace sorvane {
namespace {

using testing::ExecSQL;
using testing::QuerySQL;

// A small bookmark file for the import case: two bookmarks in one folder,
// one tag new to the database and one it holds already.
constexpr std::string_view kMediaFile = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
    <DT><H3>Imported</H3>
    <DL><p>
        <DT><A HREF="https://new.example/" TAGS="fresh,shared">New</A>
        <DT><A HREF="https://other.example/">Other</A>
    </DL><p>
</DL><p>
)html";

class UndoTest : public CoreTest {
 protected:
  // Every row of the user's tables, each value quoted as SQL writes it, so
  // that NULL, text and numbers differ and every byte is compared.
  std::string Tables() const {
    std::string out;
    for (const char* sql : {
             R"(SELECT quote("id"), quote("parent_id"), quote("is_folder"), quote("name"), quote("url"),
                       quote("description"), quote("modified"), quote("order") FROM "bookmarks" ORDER BY "id")",
             R"(SELECT quote("tag"), quote("modified") FROM "tags" ORDER BY "tag")",
             R"(SELECT quote("bookmark_id"), quote("tag"), quote("modified") FROM "bookmarks_tags"
                ORDER BY "bookmark_id", "tag")",
         }) {
      for (const auto& row : QuerySQL(DBPath(), sql)) out += row + "\n";
      out += "--\n";
    }
    return out;
  }

  // Whether every bookmark's full-text row holds its current texts.
  void ExpectSearchable() const {
    EXPECT_EQ(QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "bookmarks")"),
              QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "bookmarks" AS "b" JOIN "bookmarks_keys" AS "k" ON
                                    "k"."id" = "b"."id" JOIN "bookmarks_fts" AS "f" ON "f"."rowid" = "k"."key"
                                    WHERE "f"."name" IS "b"."name" AND "f"."url" IS "b"."url" AND
                                    "f"."description" IS "b"."description")"));
    // The search's copy of each name, and the key on each tag link.
    EXPECT_EQ(QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "bookmarks")"),
              QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "bookmarks" AS "b" JOIN "bookmarks_keys" AS "k" ON
                                    "k"."id" = "b"."id" JOIN "search_names" AS "s" ON "s"."key" = "k"."key"
                                    WHERE "s"."id" IS "b"."id" AND "s"."name" IS "b"."name" AND
                                    "s"."folder" IS "b"."is_folder")"));
    EXPECT_EQ(QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "bookmarks")"),
              QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "search_names")"));
    EXPECT_EQ(QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "bookmarks_tags" AS "t" LEFT JOIN "bookmarks_keys" AS "k"
                                    ON "k"."id" = "t"."bookmark_id" WHERE "t"."key" IS NOT "k"."key")"),
              std::vector<std::string>{"0"});
  }

  // A collection to change: Media > Films holding two tagged bookmarks,
  // one of them alone with its tag; a tagged bookmark at the top level.
  // Every time is set back a year, so that a row put back with the time of
  // the undo would show.
  void Seed() {
    media_ = Must(AddFolder("Media"));
    films_ = Must(AddFolder("Films", DefaultAddFolderOptions().WithParentID(media_.ID)));
    film_ = Must(
        AddBook("https://film.example",
                DefaultAddBookOptions().WithName("Film").WithDescription("A film").WithParentID(films_.ID).WithTags(
                    {"shared", "alone"})));
    second_ = Must(AddBook("https://second.example", DefaultAddBookOptions().WithParentID(films_.ID)));
    top_ = Must(AddBook("https://top.example", DefaultAddBookOptions().WithName("Top").WithTags({"shared"})));
    ExecSQL(DBPath(), R"(UPDATE "bookmarks" SET "modified" = '2025-01-02 03:04:05';
                         UPDATE "tags" SET "modified" = '2025-02-03 04:05:06';
                         UPDATE "bookmarks_tags" SET "modified" = '2025-03-04 05:06:07')");
  }

  Book media_, films_, film_, second_, top_;
};

TEST_F(UndoTest, EveryKindOfChangeIsPutBackExactly) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string summary;  // of the undo
  };
  const std::vector<Case> cases = {
      {"add bookmark",
       [this] {
         Must(AddBook("https://example.com",
                      DefaultAddBookOptions().WithName("Example").WithTags({"shared", "new"}).WithParentID(films_.ID)));
       },
       "Removed bookmark Example"},
      {"add folder", [this] { Must(AddFolder("Music", DefaultAddFolderOptions().WithParentID(media_.ID))); },
       "Removed folder Music"},
      {"remove bookmark", [this] { Must(RemoveBook(film_.ID)); }, "Restored bookmark Film"},
      {"remove folder", [this] { Must(RemoveFolder(media_.ID)); }, "Restored folder Media and 3 items"},
      {"rename bookmark", [this] { Must(UpdateBook(film_.ID, DefaultUpdateBookOptions().WithName("Movie"))); },
       "Renamed bookmark Movie back to Film"},
      {"change URL",
       [this] { Must(UpdateBook(film_.ID, DefaultUpdateBookOptions().WithURL("https://movie.example"))); },
       "Changed the URL of bookmark Film back to https://film.example"},
      {"clear description", [this] { Must(UpdateBook(film_.ID, DefaultUpdateBookOptions().WithoutDescription())); },
       "Changed the description of bookmark Film back"},
      {"move bookmark", [this] { Must(UpdateBook(film_.ID, DefaultUpdateBookOptions().WithoutParentID())); },
       "Moved bookmark Film back to folder Films"},
      {"reorder bookmark",
       [this] { Must(UpdateBook(second_.ID, DefaultUpdateBookOptions().WithOrderBefore(film_.ID))); },
       "Moved bookmark https://second.example back to its place"},
      {"rename and move folder",
       [this] { Must(UpdateFolder(films_.ID, DefaultUpdateFolderOptions().WithName("Movies").WithoutParentID())); },
       "Changed the name and folder of folder Movies back"},
      {"add tags", [this] { Must(AddTags(top_.ID, {"alone", "brand-new"})); },
       "Took tags alone, brand-new off bookmark Top"},
      {"remove tags", [this] { Must(RemoveTags(film_.ID, {"alone", "shared"})); },
       "Put tags alone, shared back on bookmark Film"},
      {"import",
       [this] {
         testing::WriteFile(dir_.File("in.html"), std::string(kMediaFile));
         Must(ImportBookmarks(dir_.File("in.html"), ImportOptions{}));
       },
       "Removed 2 bookmarks and 1 folder imported from <file>"},
  };
  Must(ListBooks());  // makes the file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecSQL(DBPath(), R"(DELETE FROM "bookmarks_tags"; DELETE FROM "bookmarks"; DELETE FROM "tags")");
    Seed();
    const std::string before = Tables();
    c.change();
    ASSERT_NE(Tables(), before) << "the change changed nothing";
    const std::string changes = QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "changes")").at(0);

    UndoReport report = Must(Undo());
    std::string summary = c.summary;
    if (auto at = summary.find("<file>"); at != std::string::npos) summary.replace(at, 6, dir_.File("in.html"));
    EXPECT_EQ(report.Summary, summary);
    EXPECT_TRUE(report.Undone.Undone);
    EXPECT_EQ(Tables(), before);
    ExpectSearchable();
    EXPECT_EQ(QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "changes")").at(0), changes) << "an undo is no change";
  }
}

TEST_F(UndoTest, UndoesOneChangeAfterAnotherAndListsThem) {
  EXPECT_TRUE(MustFail(Undo()).Is(ErrNothingToUndo));
  EXPECT_EQ(Must(ListChanges()), std::vector<Change>{});

  const std::string empty = Tables();
  Book folder = Must(AddFolder("Media"));
  Must(AddBook("https://example.com", DefaultAddBookOptions().WithName("Example").WithParentID(folder.ID)));
  const std::string one = Tables();
  Must(RemoveFolder(folder.ID));

  const std::vector<Change> listed = Must(ListChanges());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Kind, "remove-folder");
  EXPECT_EQ(listed[0].Summary, "Removed folder Media and 1 item");
  EXPECT_EQ(listed[1].Summary, "Added bookmark Example");
  EXPECT_EQ(listed[2].Summary, "Added folder Media");
  EXPECT_GT(listed[0].ID, listed[1].ID);
  EXPECT_EQ(listed[0].Time.size(), 19u) << listed[0].Time;

  EXPECT_EQ(Must(Undo()).Summary, "Restored folder Media and 1 item");
  EXPECT_EQ(Tables(), one);
  EXPECT_EQ(Must(Undo()).Summary, "Removed bookmark Example");
  EXPECT_EQ(Must(Undo()).Summary, "Removed folder Media");
  EXPECT_EQ(Tables(), empty);
  EXPECT_EQ(MustFail(Undo()).Message(), "error while querying with a transaction: nothing to undo");

  const std::vector<Change> after = Must(ListChanges(ListChangesOptions{}.WithFirst(2)));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].Undone && after[1].Undone);
  EXPECT_TRUE(MustFail(ListChanges(ListChangesOptions{}.WithFirst(0))).Is(ErrFirstTooSmall));

  // A change after an undo is undone first; the undone ones stay undone.
  Must(AddFolder("Again"));
  EXPECT_EQ(Must(Undo()).Summary, "Removed folder Again");
  EXPECT_TRUE(MustFail(Undo()).Is(ErrNothingToUndo));
}

TEST_F(UndoTest, RefusesWhenAChangeOutsideTheHistoryStandsInTheWay) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string tamper;  // SQL run behind the history's back; $F, $B: the IDs of Films and Film
    std::string why;
  };
  const std::vector<Case> cases = {
      {"the folder to restore into is gone", [this] { Must(RemoveBook(second_.ID)); },
       R"(DELETE FROM "bookmarks_tags" WHERE "bookmark_id" = '$B'; DELETE FROM "bookmarks" WHERE "id" = '$B';
          DELETE FROM "bookmarks" WHERE "id" = '$F')",
       "the folder that held \"https://second.example\" is gone"},
      {"the ID is taken", [this] { Must(RemoveBook(film_.ID)); },
       R"(INSERT INTO "bookmarks" ("id", "is_folder", "name", "order") VALUES ('$B', 1, 'Squatter', 'z'))",
       "the ID of \"Film\" is taken by \"Squatter\""},
      {"the row has changed", [this] { Must(UpdateBook(film_.ID, DefaultUpdateBookOptions().WithName("Movie"))); },
       R"(UPDATE "bookmarks" SET "name" = 'Feature' WHERE "id" = '$B')", "\"Feature\" has changed since"},
      {"the row is gone", [this] { Must(UpdateBook(film_.ID, DefaultUpdateBookOptions().WithName("Movie"))); },
       R"(DELETE FROM "bookmarks_tags" WHERE "bookmark_id" = '$B'; DELETE FROM "bookmarks" WHERE "id" = '$B')",
       "\"Movie\" is gone"},
      {"a row was put in a folder to take away", [] { Must(AddFolder("Music")); },
       R"(INSERT INTO "bookmarks" ("id", "parent_id", "is_folder", "name", "url", "order")
          SELECT 'x', "id", 0, 'Song', 'https://song.example', 'a' FROM "bookmarks" WHERE "name" = 'Music')",
       "\"Song\" has been put in \"Music\" since"},
      {"a tag to take off is gone", [this] { Must(AddTags(top_.ID, {"late"})); },
       R"(DELETE FROM "bookmarks_tags" WHERE "tag" = 'late')", "tag \"late\" is no longer on \"Top\""},
      {"a tag to put back is there", [this] { Must(RemoveTags(film_.ID, {"alone"})); },
       R"(INSERT INTO "tags" ("tag") VALUES ('alone'); INSERT INTO "bookmarks_tags" ("bookmark_id", "tag")
          VALUES ('$B', 'alone'))",
       "\"Film\" carries tag \"alone\" again"},
      {"a folder would go inside itself",
       [this] { Must(UpdateFolder(films_.ID, DefaultUpdateFolderOptions().WithoutParentID())); },
       R"(UPDATE "bookmarks" SET "parent_id" = '$F' WHERE "name" = 'Media')", "\"Films\" would go inside itself"},
  };
  Must(ListBooks());  // makes the file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecSQL(DBPath(), R"(DELETE FROM "bookmarks_tags"; DELETE FROM "bookmarks"; DELETE FROM "tags")");
    Seed();
    c.change();
    std::string tamper = c.tamper;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"$F", films_.ID}, {"$B", film_.ID}}) {
      for (size_t at = tamper.find(from); at != std::string::npos; at = tamper.find(from)) tamper.replace(at, 2, to);
    }
    ExecSQL(DBPath(), tamper);
    const std::string before = Rows();
    const errors::Error err = MustFail(Undo());
    EXPECT_TRUE(err.Is(ErrUndoConflict)) << err.Message();
    const Change last = Must(ListChanges()).at(0);
    EXPECT_EQ(err.Message(),
              fmt::format("error while querying with a transaction: cannot undo \"{}\": {}", last.Summary, c.why));
    EXPECT_EQ(Rows(), before) << "a refused undo changes nothing";
    EXPECT_FALSE(last.Undone);
  }
}

TEST_F(UndoTest, AFailingStepLeavesEverythingAsItWas) {
  Seed();
  // A change whose history cannot be written is not made.
  ExecSQL(DBPath(),
          R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "change_rows" BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  std::string before = Rows();
  EXPECT_EQ(MustFail(RemoveFolder(media_.ID)).Message(),
            "error while executing with a transaction: error recording history while removing folder: error while "
            "executing: refused");
  EXPECT_EQ(Rows(), before);
  ExecSQL(DBPath(), R"(DROP TRIGGER "refuse")");

  // An undo that fails half-way puts nothing back and stays to be done.
  Must(RemoveFolder(media_.ID));
  ExecSQL(DBPath(),
          R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "bookmarks_tags" BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  before = Rows();
  EXPECT_EQ(MustFail(Undo()).Message(),
            "error while querying with a transaction: error while undoing: error restoring tag links: refused");
  EXPECT_EQ(Rows(), before);
  ExecSQL(DBPath(), R"(DROP TRIGGER "refuse")");
  EXPECT_EQ(Must(Undo()).Summary, "Restored folder Media and 3 items");
}

TEST_F(UndoTest, HistoryKeepsTheNewestHundredOrThirtyDays) {
  constexpr int kMade = 110;
  for (int i = 0; i < kMade; ++i) Must(AddFolder(fmt::format("F{}", i)));
  const auto count = [&](const char* table) {
    return QuerySQL(DBPath(), fmt::format(R"(SELECT COUNT(*) FROM "{}")", table)).at(0);
  };
  EXPECT_EQ(count("changes"), std::to_string(kMade)) << "all are younger than thirty days";

  // Old changes go, a few at each change, down to the newest hundred; a
  // young one among the oldest stops the pruning there.
  ExecSQL(DBPath(), R"(UPDATE "changes" SET "time" = datetime('now', '-31 days') WHERE "id" <> 5)");
  Must(AddFolder("Next"));
  EXPECT_EQ(QuerySQL(DBPath(), R"(SELECT MIN("id") FROM "changes")").at(0), "5");
  ExecSQL(DBPath(), R"(UPDATE "changes" SET "time" = datetime('now', '-31 days'))");
  Must(AddFolder("Then"));
  EXPECT_EQ(count("changes"), "101");
  EXPECT_EQ(
      QuerySQL(DBPath(), R"(SELECT COUNT(*) FROM "change_rows" WHERE "change_id" NOT IN (SELECT "id" FROM "changes"))")
          .at(0),
      "0");
  EXPECT_EQ(Must(ListChanges()).back().Summary, "Added folder F11");
}

}  // namespace
}  // namespace sorvane
