-- up
-- The full-text triggers find their row through "bookmarks_keys": an
-- integer key per bookmark that is also the row's rowid in "bookmarks_fts".
-- An INTEGER PRIMARY KEY keeps its values through VACUUM, which the implicit
-- rowid of "bookmarks" would not.
DROP TRIGGER "after_bookmarks_insert";
DROP TRIGGER "after_bookmarks_update";
DROP TRIGGER "after_bookmarks_delete";
CREATE TABLE "bookmarks_keys" (
    "key" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL UNIQUE
) STRICT;
-- Every bookmark keeps the full-text row that matches it, so the index is
-- not built again; any other row goes, and a bookmark without one gets one.
INSERT INTO "bookmarks_keys" ("key", "id")
    SELECT MIN("f"."rowid"), "f"."id" FROM "bookmarks_fts" AS "f" JOIN "bookmarks" AS "b" ON "b"."id" = "f"."id"
    WHERE "f"."name" IS "b"."name" AND "f"."url" IS "b"."url" AND "f"."description" IS "b"."description"
    GROUP BY "f"."id";
DELETE FROM "bookmarks_fts" WHERE "rowid" NOT IN (SELECT "key" FROM "bookmarks_keys");
INSERT INTO "bookmarks_keys" ("id") SELECT "id" FROM "bookmarks" WHERE "id" NOT IN (SELECT "id" FROM "bookmarks_keys");
INSERT INTO "bookmarks_fts" ("rowid", "id", "name", "url", "description")
    SELECT "k"."key", "b"."id", "b"."name", "b"."url", "b"."description"
    FROM "bookmarks" AS "b" JOIN "bookmarks_keys" AS "k" ON "k"."id" = "b"."id"
    WHERE "k"."key" NOT IN (SELECT "rowid" FROM "bookmarks_fts");
CREATE TRIGGER "after_bookmarks_insert" AFTER INSERT ON "bookmarks" BEGIN
    INSERT INTO "bookmarks_keys" ("id") VALUES (new."id");
    INSERT INTO "bookmarks_fts" ("rowid", "id", "name", "url", "description")
        VALUES ((SELECT "key" FROM "bookmarks_keys" WHERE "id" = new."id"), new."id", new."name", new."url", new."description");
END;
-- Moves and reorders change none of the searched columns and leave the
-- full-text row alone.
CREATE TRIGGER "after_bookmarks_update" AFTER UPDATE OF "id", "name", "url", "description" ON "bookmarks"
WHEN old."id" IS NOT new."id" OR old."name" IS NOT new."name" OR old."url" IS NOT new."url"
    OR old."description" IS NOT new."description" BEGIN
    UPDATE "bookmarks_fts" SET "id" = new."id", "name" = new."name", "url" = new."url", "description" = new."description"
        WHERE "rowid" = (SELECT "key" FROM "bookmarks_keys" WHERE "id" = old."id");
    UPDATE "bookmarks_keys" SET "id" = new."id" WHERE "id" = old."id" AND old."id" IS NOT new."id";
END;
CREATE TRIGGER "after_bookmarks_delete" AFTER DELETE ON "bookmarks" BEGIN
    DELETE FROM "bookmarks_fts" WHERE "rowid" = (SELECT "key" FROM "bookmarks_keys" WHERE "id" = old."id");
    DELETE FROM "bookmarks_keys" WHERE "id" = old."id";
END;
-- Listings in manual order sort by the key and then the id; one index
-- serves both, and the key alone.
DROP INDEX "ix_bookmarks_order";
CREATE INDEX "ix_bookmarks_order_id" ON "bookmarks" ("order", "id");
-- The children of one folder in manual order, and the last key among them
-- that every add and move asks for, are one stretch of this index; with the
-- parent alone indexed both read every child. It serves every lookup by
-- parent as well.
DROP INDEX "ix_bookmarks_parent_id";
CREATE INDEX "ix_bookmarks_parent_id_order" ON "bookmarks" ("parent_id", "order", "id");

-- down
DROP INDEX "ix_bookmarks_parent_id_order";
CREATE INDEX "ix_bookmarks_parent_id" ON "bookmarks" ("parent_id");
DROP INDEX "ix_bookmarks_order_id";
CREATE INDEX "ix_bookmarks_order" ON "bookmarks" ("order");
DROP TRIGGER "after_bookmarks_insert";
DROP TRIGGER "after_bookmarks_update";
DROP TRIGGER "after_bookmarks_delete";
DROP TABLE "bookmarks_keys";
CREATE TRIGGER "after_bookmarks_insert" AFTER INSERT ON "bookmarks" BEGIN
    INSERT INTO "bookmarks_fts" ("id", "name", "url", "description") VALUES (new."id", new."name", new."url", new."description");
END;
CREATE TRIGGER "after_bookmarks_update" UPDATE ON "bookmarks" BEGIN
    UPDATE "bookmarks_fts" SET "name" = new."name", "url" = new."url", "description" = new."description" WHERE "id" = old."id";
END;
CREATE TRIGGER "after_bookmarks_delete" AFTER DELETE ON "bookmarks" BEGIN
    DELETE FROM "bookmarks_fts" WHERE "id" = old."id";
END;
