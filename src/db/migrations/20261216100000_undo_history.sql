-- up
-- What undo reverses. Every change made through the core API writes one
-- "changes" row, and the images of the rows it touched, in the transaction
-- of the change itself: a change is never kept without its history, nor a
-- history without its change.
CREATE TABLE "changes" (
    "id" INTEGER PRIMARY KEY,
    "time" TEXT NOT NULL DEFAULT (datetime()),
    "kind" TEXT NOT NULL,
    -- What the change did, and what undoing it does, as sentences.
    "summary" TEXT NOT NULL,
    "undo_summary" TEXT NOT NULL,
    "undone" INTEGER NOT NULL DEFAULT 0 CHECK ("undone" IN (0, 1))
) STRICT;
-- Images of "bookmarks" rows: "side" 0 holds a row as it was before the
-- change, 1 as it was after it. A row on side 1 alone was added by the
-- change, on side 0 alone removed, on both altered. An image whose
-- "is_folder" is NULL names its row and no more: an import records only
-- the IDs it added, and undo then checks only that they are still there.
-- Keyed by change first, so that one change's images are one stretch of the
-- table, written at its end and pruned from its start.
CREATE TABLE "change_rows" (
    "change_id" INTEGER NOT NULL,
    "side" INTEGER NOT NULL CHECK ("side" IN (0, 1)),
    "id" TEXT NOT NULL,
    "parent_id" TEXT,
    "is_folder" INTEGER,
    "name" TEXT,
    "url" TEXT,
    "description" TEXT,
    "modified" TEXT,
    "order" TEXT,
    PRIMARY KEY ("change_id", "side", "id")
) STRICT, WITHOUT ROWID;
-- Images of tag links ("bookmark_id" set) and of tag rows ("bookmark_id"
-- empty), with their times. On side 0 the tags and links to put back; on
-- side 1 the links to take away and the tags the change created, taken away
-- when nothing carries them any more.
CREATE TABLE "change_tags" (
    "change_id" INTEGER NOT NULL,
    "side" INTEGER NOT NULL CHECK ("side" IN (0, 1)),
    "bookmark_id" TEXT NOT NULL,
    "tag" TEXT NOT NULL,
    "modified" TEXT NOT NULL,
    PRIMARY KEY ("change_id", "side", "bookmark_id", "tag")
) STRICT, WITHOUT ROWID;

-- down
DROP TABLE "change_tags";
DROP TABLE "change_rows";
DROP TABLE "changes";
