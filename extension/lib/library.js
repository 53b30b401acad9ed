// The questions the popup and the background ask of the host, each in pages
// small enough to stay far below the browser's 1 MB reply limit.

import { ext } from "./api.js";
import { Reason, call } from "./host.js";

export const kPageSize = 50;
// A search's pages are smaller: the first is what a person waits for, and
// the popup shows fewer than ten results at once.
const kSearchPageSize = 25;
const kFolderPageSize = 1000;
// Pages of look-alike addresses searched for one exact address, with a host
// that cannot look it up, before the answer is taken as "not saved".
const kSavedCheckPages = 5;

// The cursor for the page after `rows` (listed by name), or null at the end.
// Rows of equal name come back in the database's order, not by ID, while
// "after" resumes ties by ID; so the cursor is set before the final run of
// equal names, and that run is read again whole on the next page (callers
// drop the rows they have seen).
export function nameCursor(rows, size) {
  if (rows.length < size) return null;
  const lastName = rows[rows.length - 1].name;
  for (let i = rows.length - 2; i >= 0; i--) {
    if (rows[i].name !== lastName) return rows[i].id;
  }
  return rows[rows.length - 1].id;
}

// One page of a name-ordered listing: {rows, after}, `rows` without those in
// `seen` (a Set of IDs, updated), `after` the next cursor or null.
export async function namePage(base, after, size, seen) {
  const reply = await call("list-books", { ...base, order: "name", direction: "asc", first: size, after });
  const all = reply.books ?? [];
  const rows = all.filter((row) => !seen.has(row.id));
  for (const row of rows) seen.add(row.id);
  return { rows, after: nameCursor(all, size) };
}

// What to search for to find the address `url` without "find-url": the address without its
// scheme. "https://" is in nearly every address, and looking up text that
// every row holds is most of the cost of such a search.
export function savedQuery(url) {
  const rest = url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  return rest.length >= 3 ? rest : url;
}

// The bookmarks of a "find-url" answer, each with its last link check as
// `check` when it has one: a host that checks links lists the checks beside
// the bookmarks; an older one says nothing of them.
export function savedBooks(reply) {
  const checks = new Map((reply.checks ?? []).map((check) => [check.id, check]));
  return (reply.books ?? []).map((book) => (checks.has(book.id) ? { ...book, check: checks.get(book.id) } : book));
}

// Bookmarks whose address is exactly `url`, as the browser writes it (the
// host compares scheme and host without regard to case, and an empty path
// as "/"): the host's "find-url", one lookup in an index. A host that does
// not know that request yet ends without an answer, which the browser
// reports as unreadable; then the addresses that contain the text are read
// and the look-alikes dropped here.
export async function findSaved(url) {
  if (!url) return [];
  try {
    return savedBooks(await call("find-url", { url }));
  } catch (error) {
    if (error?.reason !== Reason.kUnreadable) throw error;
  }
  return findSavedByQuery(url);
}

async function findSavedByQuery(url) {
  if (url.length < 3) return [];
  // Folders are asked for too, though none has an address: the host's plan
  // for a search of both kinds starts from the matches, while bookmarks
  // alone make it read every bookmark first.
  const base = { includeBookmarks: true, includeFolders: true, query: savedQuery(url) };
  const seen = new Set();
  const found = [];
  let after;
  for (let page = 0; page < kSavedCheckPages; page++) {
    const { rows, after: next } = await namePage(base, after, 200, seen);
    found.push(...rows.filter((row) => row.url === url));
    if (next === null) break;
    after = next;
  }
  return found;
}

// Whether the host answers "search"; learnt from the first search, and
// false for a host that ends without an answer to it (an older one).
const searchKind = { known: false, works: true };

// One page of a search for `text`: {rows, after, total, ranked}. `rows` are
// bookmarks and folders; ranked ones (from the host's "search": words in
// any order, #tags, best first) carry `path` (folder names from the top)
// and `matched` (the fields the words were found in). The older listing
// by name, the fallback, gives neither and no total.
export async function searchPage(text, after, seen) {
  if (searchKind.works) {
    try {
      const payload = { text, first: kSearchPageSize };
      if (after) payload.after = after;
      const reply = await call("search", payload);
      searchKind.known = true;
      const rows = [];
      for (const result of reply.results ?? []) {
        const book = { ...result.book, path: result.path ?? [], matched: result.matched ?? [] };
        if (seen.has(book.id)) continue;
        seen.add(book.id);
        rows.push(book);
      }
      return { rows, after: reply.next ?? null, total: reply.total ?? null, ranked: true };
    } catch (error) {
      if (searchKind.known || error?.reason !== Reason.kUnreadable) throw error;
      searchKind.works = false;
    }
  }
  const page = await namePage({ includeBookmarks: true, includeFolders: true, query: text }, after, kSearchPageSize, seen);
  return { ...page, total: null, ranked: false };
}

// The children of a folder (null for the top level) in manual order.
export async function childrenPage(parentId, after) {
  const payload = {
    includeBookmarks: true,
    includeFolders: true,
    order: "manual",
    direction: "asc",
    first: kPageSize,
    after,
  };
  if (parentId) payload.parentID = parentId;
  else payload.withoutParentID = true;
  const reply = await call("list-books", payload);
  const rows = reply.books ?? [];
  return { rows, after: rows.length < kPageSize ? null : rows[rows.length - 1].id };
}

// Existing tags for the text being typed: those that start with it (any
// length), then those that contain it (the host's search, when long enough).
// `minQuery` is the shortest search the host takes.
export async function tagSuggestions(text, minQuery, limit = 8) {
  // Tags are ASCII letters, digits, "-" and "_", all below "~": the last
  // character lowered by one and "~" appended sorts after every tag that
  // precedes `text` and before `text` itself, so "after" it the listing
  // begins with the tags that start with `text`.
  const last = text.codePointAt(text.length - 1);
  const below = text.slice(0, -1) + String.fromCodePoint(Math.max(last - 1, 0)) + "~";
  const requests = [call("list-tags", { after: below, direction: "asc", first: limit })];
  if (new TextEncoder().encode(text).length >= minQuery) {
    requests.push(call("list-tags", { query: text, direction: "asc", first: limit * 2 }));
  }
  const [prefixed, containing] = await Promise.all(requests);
  const lower = text.toLowerCase();
  const out = (prefixed.tags ?? []).filter((tag) => tag.startsWith(text));
  for (const tag of containing?.tags ?? []) {
    if (!out.includes(tag) && tag.toLowerCase().includes(lower)) out.push(tag);
  }
  return out.slice(0, limit);
}

// Every folder as [id, name, parentId], read by pages.
export async function readFolders() {
  const base = { includeBookmarks: false, includeFolders: true };
  const seen = new Set();
  const folders = [];
  let after;
  for (;;) {
    const { rows, after: next } = await namePage(base, after, kFolderPageSize, seen);
    for (const row of rows) folders.push([row.id, row.name, row.parentId ?? null]);
    if (next === null) return folders;
    after = next;
  }
}

// The folders as last read (at `at`, in ms since the epoch), kept between
// popups so that paths show at once; read again when they are old.
export class FolderIndex {
  constructor(folders = [], at = 0) {
    this.byId = new Map(folders.map(([id, name, parentId]) => [id, { id, name, parentId }]));
    this.at = at;
  }

  // The folders are stored as one JSON text: the browser hands a stored
  // list of thousands of small lists over to the page several times slower
  // than one string that the page parses itself.
  static async cached() {
    const { folderIndex } = await ext.storage.local.get("folderIndex");
    let folders = folderIndex?.folders ?? [];
    if (typeof folders === "string") {
      try {
        folders = JSON.parse(folders);
      } catch {
        folders = [];
      }
    }
    return new FolderIndex(Array.isArray(folders) ? folders : [], folderIndex?.at ?? 0);
  }

  static async refresh() {
    const at = Date.now();
    const folders = await readFolders();
    await ext.storage.local.set({ folderIndex: { at, folders: JSON.stringify(folders) } });
    return new FolderIndex(folders, at);
  }

  has(id) {
    return this.byId.has(id);
  }

  // Takes in a folder made since the index was read, and keeps it for
  // the next popups too.
  add(folder) {
    this.byId.set(folder.id, { id: folder.id, name: folder.name, parentId: folder.parentId ?? null });
    const folders = [...this.byId.values()].map((f) => [f.id, f.name, f.parentId]);
    return ext?.storage.local.set({ folderIndex: { at: this.at, folders: JSON.stringify(folders) } });
  }

  // The folders from the top level down to folder `id`, as [{id, name}];
  // [] for the top level or a folder not known. A parent chain that loops is
  // cut where it repeats.
  trail(id) {
    const steps = [];
    const visited = new Set();
    for (let folder = this.byId.get(id); folder && !visited.has(folder.id); folder = this.byId.get(folder.parentId)) {
      visited.add(folder.id);
      steps.unshift({ id: folder.id, name: folder.name });
    }
    return steps;
  }

  // The names of trail(id).
  path(id) {
    return this.trail(id).map((step) => step.name);
  }

  // Up to `limit` folders whose name contains `text` (ignoring case): names
  // that start with it first, then shallower ones, then by path.
  search(text, limit) {
    const needle = text.trim().toLowerCase();
    const matches = [];
    for (const folder of this.byId.values()) {
      const at = folder.name.toLowerCase().indexOf(needle);
      if (at < 0) continue;
      const path = this.path(folder.id);
      matches.push({ folder, path, rank: [at === 0 ? 0 : 1, path.length, path.join("\u0000")] });
    }
    matches.sort((a, b) => a.rank[0] - b.rank[0] || a.rank[1] - b.rank[1] || (a.rank[2] < b.rank[2] ? -1 : 1));
    return matches.slice(0, limit).map(({ folder, path }) => ({ id: folder.id, name: folder.name, path }));
  }
}

// "Top level" or the folder's path joined with " › ".
export function showPath(names) {
  return names.length === 0 ? "Top level" : names.join(" › ");
}

// Where `book` is: the path from the index, else the parent's name the host
// sent along.
export function whereIs(book, index) {
  if (!book.parentId) return showPath([]);
  const path = index.path(book.parentId);
  return showPath(path.length > 0 ? path : [book.parentName ?? "?"]);
}
