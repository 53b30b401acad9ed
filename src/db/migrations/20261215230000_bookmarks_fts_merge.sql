-- up
-- The full-text index merges its segments in the transaction of the write
-- that fills a level, and then rewrites hundreds of pages: one small add
-- could write half a megabyte, and fail for want of that much room. Writes
-- now only add their own segment; the connection merges a bounded number of
-- pages after its writes, in a transaction of its own that may fail or be
-- put off without harm. Eight segments to a level before a merge keep the
-- index shallow and each page merged fewer times.
INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('automerge', 0);
INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('usermerge', 8);
-- The primary key of "bookmarks_tags" starts with "bookmark_id" and serves
-- every lookup by it; a second index of it only cost a page on every write.
DROP INDEX "ix_bookmarks_tags_bookmark_id";

-- down
CREATE INDEX "ix_bookmarks_tags_bookmark_id" ON "bookmarks_tags" ("bookmark_id");
INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('usermerge', 4);
INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('automerge', 4);
