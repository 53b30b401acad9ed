// The questions the popup and the background ask of the host, each in pages
// small enough to stay far below the browser's 1 MB reply limit.

import { ext } from "./api.js";
import { call } from "./host.js";

export const kPageSize = 50;
// A search's pages are smaller: the first is what a person waits for, and
// the popup shows fewer than ten results at once.
const kSearchPageSize = 25;
const kFolderPageSize = 1000;
// Pages of look-alike addresses searched for one exact address before the
// answer is taken as "not saved": a site's home page is contained in every
// address of that site, and there is no exact search to ask for instead.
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

// What to search for to find the address `url`: the address without its
// scheme. "https://" is in nearly every address, and looking up text that
// every row holds is most of the cost of such a search.
export function savedQuery(url) {
  const rest = url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  return rest.length >= 3 ? rest : url;
}

// Bookmarks whose address is exactly `url`. The host's search finds
// addresses containing the text (ignoring case, "_" and "%" as wildcards), so
// look-alikes are read and dropped here.
export async function findSaved(url) {
  if (!url || url.length < 3) return [];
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

// Bookmarks and folders whose name (address, description) contains
// `query`, by name: {rows, after} as namePage gives them. Folders come along
// because they are worth finding, and because the search is quicker so.
export function searchPage(query, after, seen) {
  return namePage({ includeBookmarks: true, includeFolders: true, query }, after, kSearchPageSize, seen);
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
