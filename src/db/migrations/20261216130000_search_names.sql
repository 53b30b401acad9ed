-- up
-- The ranked search orders the results of a tier by kind, name folded to
-- lower case, and ID. Read from the full-text table, a tier of thousands
-- of rows cost a row of scattered content each, to keep 25. This table
-- holds only what the order needs, keyed like the full-text rows, and its
-- index hands the rows out in that order, so a page stops after the rows
-- it keeps. The order of NOCASE is the order of the folded names only for
-- names in ASCII ("plain": no character of more than one byte); the other
-- names are ranked one by one.
CREATE TABLE "search_names" (
    "key" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL,
    "folder" INTEGER NOT NULL,
    "name" TEXT NOT NULL,
    "plain" INTEGER NOT NULL
) STRICT;
INSERT INTO "search_names" ("key", "id", "folder", "name", "plain")
    SELECT "k"."key", "b"."id", "b"."is_folder", "b"."name", length(CAST("b"."name" AS BLOB)) = length("b"."name")
    FROM "bookmarks_keys" AS "k" JOIN "bookmarks" AS "b" ON "b"."id" = "k"."id";
CREATE INDEX "ix_search_names_order" ON "search_names" ("plain", "folder" DESC, "name" COLLATE NOCASE, "id");
-- A row follows its key: the key is made, renamed and removed with the
-- bookmark (restores by undo included), whichever trigger runs first.
CREATE TRIGGER "after_bookmarks_keys_insert" AFTER INSERT ON "bookmarks_keys" BEGIN
    INSERT INTO "search_names" ("key", "id", "folder", "name", "plain")
        SELECT new."key", "id", "is_folder", "name", length(CAST("name" AS BLOB)) = length("name")
        FROM "bookmarks" WHERE "id" = new."id";
END;
CREATE TRIGGER "after_bookmarks_keys_update" AFTER UPDATE OF "id" ON "bookmarks_keys" BEGIN
    UPDATE "search_names" SET "id" = new."id" WHERE "key" = new."key";
END;
CREATE TRIGGER "after_bookmarks_keys_delete" AFTER DELETE ON "bookmarks_keys" BEGIN
    DELETE FROM "search_names" WHERE "key" = old."key";
END;
CREATE TRIGGER "after_bookmarks_name_update" AFTER UPDATE OF "name", "is_folder" ON "bookmarks"
WHEN old."name" IS NOT new."name" OR old."is_folder" IS NOT new."is_folder" BEGIN
    UPDATE "search_names" SET "name" = new."name", "folder" = new."is_folder",
        "plain" = length(CAST(new."name" AS BLOB)) = length(new."name")
        WHERE "key" IN (SELECT "key" FROM "bookmarks_keys" WHERE "id" IN (old."id", new."id"));
END;
-- A tag term finds its bookmarks by the key the full-text rows carry:
-- through the bookmarks' IDs, a popular tag cost a scattered lookup each.
ALTER TABLE "bookmarks_tags" ADD COLUMN "key" INTEGER;
UPDATE "bookmarks_tags" SET "key" = (SELECT "key" FROM "bookmarks_keys" WHERE "id" = "bookmarks_tags"."bookmark_id");
CREATE INDEX "ix_bookmarks_tags_tag_key" ON "bookmarks_tags" ("tag", "key");
CREATE TRIGGER "after_bookmarks_tags_insert" AFTER INSERT ON "bookmarks_tags" BEGIN
    UPDATE "bookmarks_tags" SET "key" = (SELECT "key" FROM "bookmarks_keys" WHERE "id" = new."bookmark_id")
        WHERE "rowid" = new."rowid";
END;
CREATE TRIGGER "after_bookmarks_tags_update" AFTER UPDATE OF "bookmark_id" ON "bookmarks_tags" BEGIN
    UPDATE "bookmarks_tags" SET "key" = (SELECT "key" FROM "bookmarks_keys" WHERE "id" = new."bookmark_id")
        WHERE "rowid" = new."rowid";
END;

-- down
DROP TRIGGER "after_bookmarks_tags_update";
DROP TRIGGER "after_bookmarks_tags_insert";
DROP INDEX "ix_bookmarks_tags_tag_key";
ALTER TABLE "bookmarks_tags" DROP COLUMN "key";
DROP TRIGGER "after_bookmarks_name_update";
DROP TRIGGER "after_bookmarks_keys_delete";
DROP TRIGGER "after_bookmarks_keys_update";
DROP TRIGGER "after_bookmarks_keys_insert";
DROP INDEX "ix_search_names_order";
DROP TABLE "search_names";
