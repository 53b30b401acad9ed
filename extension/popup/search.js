// The Search view: the host's ranked search as the text is typed (words in
// any order, #tags, best first), matched words marked, results paged in as
// the list scrolls.

import { ext } from "../lib/api.js";
import { refusalCause } from "../lib/host.js";
import { countText, searchTerms, showsPlace } from "../lib/choices.js";
import { searchPage, showPath, whereIs } from "../lib/library.js";
import { byteLength } from "../lib/rules.js";
import { $, ListBox, banner, element, loadMore, marked, state, tagLine, whenScrolledToEnd } from "./dom.js";
import { openFolder } from "./browse.js";
import { showView } from "./views.js";

export const queryInput = $("query");
// `wanted`: the text in the field; `asked`: the last text searched for;
// `running`: searches under way; `ticket`: the number of the last search
// started, `shown` that of the listing shown; `query`, `after`, `seen`: that
// listing's text and paging; `seq`, `loading`: its further pages.
const search = {
  wanted: "",
  asked: "",
  running: 0,
  ticket: 0,
  shown: 0,
  query: "",
  terms: { terms: [], tags: [] },
  after: null,
  seen: new Set(),
  seq: 0,
  loading: false,
};

// One row of a list: a bookmark's name, address, place and tags, or a
// folder's name. `openFolderId`: the folder a Browse list shows, whose
// rows need not say where they are (undefined: every row says it).
export function bookItem(book, { terms = [], tags = [], openFolderId } = {}) {
  const li = element("li", book.isFolder ? "folder" : "book");
  const name = marked("span", "name", book.name, terms);
  name.title = book.name;
  li.append(name);
  if (!book.isFolder) {
    li.append(marked("span", "url", book.url, terms));
    const meta = element("span", "meta");
    if (openFolderId === undefined || showsPlace(book, openFolderId)) meta.append(`${placeOf(book)} `);
    meta.append(tagLine(book.tags ?? [], tags));
    if (meta.textContent.trim()) li.append(meta);
  }
  return li;
}

// Where a result is: its path as the search gave it, else from the index.
function placeOf(book) {
  if (book.path && (book.path.length > 0 || !book.parentId)) return showPath(book.path);
  return whereIs(book, state.index);
}

export function openBook(book, event) {
  // Ctrl or Shift keeps the popup where it is and opens behind it.
  const behind = Boolean(event?.ctrlKey || event?.shiftKey || event?.metaKey);
  ext.tabs.create({ url: book.url, active: !behind });
}

// A search result: a bookmark as in Browse, or a folder with its place.
function resultItem(book) {
  const li = bookItem(book, search.terms);
  if (book.isFolder) li.append(element("span", "meta", `in ${placeOf(book)}`));
  return li;
}

// Opens a result: a bookmark in a tab, a folder in Browse.
function openResult(book, event) {
  if (!book.isFolder) {
    openBook(book, event);
    return;
  }
  const trail = state.index.trail(book.id);
  openFolder(trail.length > 0 ? trail : [{ id: book.id, name: book.name }]);
  showView("browse");
}

const results = new ListBox($("results"), resultItem, openResult);
$("results").tabIndex = -1;

function searchHint(text) {
  $("search-hint").textContent = text;
}

// Searches for the latest text with at most two searches under way, since
// more side by side on two cores would slow down the one that matters, the
// last; an answer older than the one shown is dropped.
const kSearchesAtOnce = 2;

async function runSearch() {
  search.wanted = queryInput.value.trim();
  if (search.running >= kSearchesAtOnce) return;
  search.running++;
  try {
    while (search.wanted !== search.asked) {
      const query = search.wanted;
      search.asked = query;
      await searchFor(query, ++search.ticket);
    }
  } finally {
    search.running--;
  }
}

// Whether the answer of search `ticket` may replace what is shown; when it
// may, pages still coming for the old listing are dropped.
function mayShow(ticket) {
  if (ticket < search.shown) return false;
  search.shown = ticket;
  search.seq++;
  return true;
}

async function searchFor(query, ticket) {
  if (!query || byteLength(query) < state.minQuery) {
    if (!mayShow(ticket)) return;
    Object.assign(search, { query: "", after: null });
    results.set([]);
    $("results").dataset.query = query;
    searchHint(query ? `Type ${state.minQuery} characters or more to search.` : "");
    return;
  }
  const seen = new Set();
  let page;
  try {
    page = await searchPage(query, undefined, seen);
  } catch (error) {
    if (refusalCause(error) === "query too short") {
      state.minQuery = Math.max(state.minQuery, byteLength(query) + 1);
      await searchFor(query, ticket);
    } else if (ticket >= search.shown) {
      banner.show("search", error);
    }
    return;
  }
  if (!mayShow(ticket)) return;
  banner.clear("search");
  // The words are marked where the host found them; the older listing
  // finds the whole text as one.
  const terms = page.ranked ? searchTerms(query) : { terms: [query], tags: [] };
  Object.assign(search, { query, terms, after: page.after, seen, loading: false });
  results.set(page.rows, 0);
  $("results").dataset.query = query;
  if (page.rows.length === 0) searchHint("Nothing found.");
  else if (page.total !== null) searchHint(countText(page.total));
  // A short text's matches are not all counted: the host says so with no
  // total, and the count shown is what is known.
  else searchHint(page.ranked && page.after ? countText(page.rows.length, true) : "");
}

function moreResults() {
  if (search.query) loadMore(search, results, "search", (after) => searchPage(search.query, after, search.seen));
}

queryInput.addEventListener("input", runSearch);
queryInput.addEventListener("keydown", (event) => {
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    results.move(event.key === "ArrowDown" ? 1 : -1);
    if (results.selected >= results.items.length - 5) moreResults();
  } else if (event.key === "Enter" && results.current()) {
    event.preventDefault();
    openResult(results.current(), event);
  }
});
whenScrolledToEnd($("results"), moreResults);
