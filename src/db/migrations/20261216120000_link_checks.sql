-- up
-- The last check of each bookmark's link. The row keeps the URL it checked:
-- once the bookmark points elsewhere the row no longer speaks for it and the
-- bookmark counts as unchecked, and an undone change of URL finds its old
-- result again. The row goes with its bookmark.
CREATE TABLE "link_checks" (
  "bookmark_id" TEXT PRIMARY KEY NOT NULL REFERENCES "bookmarks" ("id") ON DELETE CASCADE,
  "url" TEXT NOT NULL,
  "checked" TEXT NOT NULL DEFAULT (datetime()),
  "outcome" TEXT NOT NULL CHECK ("outcome" IN ('ok', 'redirected', 'gone', 'error')),
  "status" INTEGER,
  "final_url" TEXT CHECK ("final_url" IS NULL OR LENGTH("final_url") <= 8192),
  "error" TEXT CHECK ("error" IS NULL OR LENGTH("error") <= 1024)
) STRICT;
CREATE INDEX "ix_link_checks_outcome" ON "link_checks" ("outcome");

-- down
DROP INDEX "ix_link_checks_outcome";
DROP TABLE "link_checks";
