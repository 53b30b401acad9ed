-- up
-- Whether a page is saved already is asked for every page a browser shows,
-- with the address as the browser writes it: scheme and host in lower case,
-- where the stored address may have them in any case. The index compares
-- without regard to ASCII case, so one lookup finds every way of writing
-- the address; the exact comparison is made on the few rows found.
CREATE INDEX "ix_bookmarks_url_nocase" ON "bookmarks" ("url" COLLATE NOCASE);

-- down
DROP INDEX "ix_bookmarks_url_nocase";
