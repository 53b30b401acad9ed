// The toolbar popup: save the current page, search, browse. Everything is
// reachable from the keyboard: Alt+1, 2, 3 switch views, Enter saves or
// opens, arrows move through lists.
//
// The page to save is the active tab of the window, or the tab named by
// "?tab=<id>" when the popup is opened as a page of its own (as the tests do).

import { browserFamily, ext } from "./lib/api.js";
import { Reason, call, refusalCause } from "./lib/host.js";
import { FolderIndex, childrenPage, findSaved, searchPage, showPath, tagSuggestions, whereIs } from "./lib/library.js";
import { bookRefusal, byteLength, fitBytes, kMaxNameBytes, tagRefusal } from "./lib/rules.js";
import { explain } from "./lib/words.js";

const $ = (id) => document.getElementById(id);
const family = browserFamily();

const Mode = Object.freeze({ kNew: "new", kSaved: "saved", kEdit: "edit" });

const state = {
  tab: null, // {id, url, title}: the page to save
  index: new FolderIndex(),
  mode: Mode.kNew,
  checked: false, // whether the page's saved state is known
  check: Promise.resolve(),
  saved: null, // the page's bookmark, once found or saved
  folderId: null, // the form's folder (null: the top level)
  folderText: "", // how that folder was shown when it was picked
  folderPicked: false, // picked here, not the last-used folder by default
  refreshing: null, // the reading of the folder index under way
  tags: [],
  busy: false,
  confirmingRemove: false,
  minQuery: 1, // raised when the host refuses shorter searches
};

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function tagLine(tags) {
  const line = element("span", "tags");
  for (const tag of tags) line.append(element("span", "tag", `#${tag}`));
  return line;
}

// ---------------------------------------------------------------- errors --

// One banner for host errors. The same trouble met again (by the search on
// every key, or by the page check and the folder list together) leaves it
// as it is; a success in the area that failed, or any success after a
// failure to reach the host at all, clears it.
const banner = {
  key: "",
  area: "",
  reason: "",

  show(area, error) {
    const words = explain(error, family);
    const key = [words.title, words.text, words.command].join("\n");
    this.area = area;
    this.reason = error?.reason ?? "";
    if (key === this.key) return;
    this.key = key;
    $("banner-title").textContent = words.title;
    $("banner-text").textContent = words.text;
    $("banner-command").hidden = !words.command;
    $("banner-command-text").textContent = words.command;
    $("banner-details").hidden = !words.detail || words.detail === words.text;
    $("banner-details-text").textContent = words.detail;
    $("banner").hidden = false;
  },

  clear(area) {
    if (!this.key) return;
    if (this.area !== area && this.reason === Reason.kRefused) return;
    this.hide();
  },

  hide() {
    this.key = "";
    $("banner").hidden = true;
  },
};

$("banner-close").addEventListener("click", () => banner.hide());
$("banner-copy").addEventListener("click", async () => {
  await navigator.clipboard.writeText($("banner-command-text").textContent).catch(() => {});
  $("banner-copy").textContent = "Copied";
});

function setStatus(text) {
  $("status").textContent = text;
}

// ------------------------------------------------------------ list boxes --

// A list whose selection follows the arrow keys of an input (or of the list
// itself) and whose items are chosen with Enter or a click.
class ListBox {
  constructor(node, render, choose) {
    this.node = node;
    this.render = render;
    this.choose = choose;
    this.items = [];
    this.selected = -1;
    // A click must not take the focus from the input that drives the list.
    node.addEventListener("mousedown", (event) => event.preventDefault());
    node.addEventListener("click", (event) => {
      const item = event.target.closest("li[data-index]");
      if (item) this.choose(this.items[Number(item.dataset.index)], event);
    });
  }

  set(items, selected = -1) {
    this.items = [];
    this.node.replaceChildren();
    this.append(items);
    this.select(selected);
  }

  append(items) {
    const fragment = document.createDocumentFragment();
    for (const item of items) {
      const li = this.render(item);
      li.dataset.index = String(this.items.length);
      li.setAttribute("role", "option");
      li.setAttribute("aria-selected", "false");
      this.items.push(item);
      fragment.append(li);
    }
    this.node.append(fragment);
  }

  select(index) {
    const old = this.node.children[this.selected];
    if (old) old.setAttribute("aria-selected", "false");
    this.selected = this.items.length === 0 ? -1 : Math.max(-1, Math.min(index, this.items.length - 1));
    const now = this.node.children[this.selected];
    if (now) {
      now.setAttribute("aria-selected", "true");
      now.scrollIntoView({ block: "nearest" });
    }
  }

  move(delta) {
    this.select(this.selected < 0 && delta < 0 ? this.items.length - 1 : this.selected + delta);
  }

  current() {
    return this.items[this.selected];
  }
}

// A list box that drops down below a combobox input.
class DropDown extends ListBox {
  constructor(input, node, render, choose) {
    super(node, render, choose);
    this.input = input;
  }

  get open() {
    return !this.node.hidden && this.items.length > 0;
  }

  show(items, selected) {
    this.set(items, selected);
    this.node.hidden = items.length === 0;
    this.input.setAttribute("aria-expanded", String(!this.node.hidden));
  }

  close() {
    this.node.hidden = true;
    this.input.setAttribute("aria-expanded", "false");
  }

  // Arrow keys and Escape; true when the key was the list's.
  key(event) {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      if (this.items.length > 0) {
        this.node.hidden = false;
        this.move(event.key === "ArrowDown" ? 1 : -1);
      }
      return true;
    }
    if (event.key === "Escape" && this.open) {
      this.close();
      return true;
    }
    return false;
  }
}

// Appends the next page of a paged listing to `list`, one request at a
// time. `owner` holds the cursor (`after`, null at the end), `loading` and
// `seq`, which a new listing moves on so that a late page is dropped.
async function loadMore(owner, list, area, fetchPage) {
  if (owner.loading || owner.after === null) return;
  const seq = owner.seq;
  owner.loading = true;
  try {
    const page = await fetchPage(owner.after);
    if (seq !== owner.seq) return;
    owner.after = page.after;
    list.append(page.rows);
  } catch (error) {
    if (seq === owner.seq) banner.show(area, error);
  } finally {
    if (seq === owner.seq) owner.loading = false;
  }
}

function whenScrolledToEnd(node, more) {
  node.addEventListener("scroll", () => {
    if (node.scrollTop + node.clientHeight >= node.scrollHeight - 60) more();
  });
}

// --------------------------------------------------------------- folders --

const folderInput = $("folder");

function folderLabel(id) {
  if (!id) return "";
  if (state.index.has(id)) return showPath(state.index.path(id));
  return id === state.folderId && state.folderText ? state.folderText : "(a folder not read yet)";
}

const kTopLevel = { id: null, name: "Top level", path: [] };

const folderList = new DropDown(
  folderInput,
  $("folder-list"),
  (folder) => {
    const li = element("li");
    li.append(element("span", "name", folder.name));
    if (folder.path.length > 1) li.append(element("span", "path", `in ${showPath(folder.path.slice(0, -1))}`));
    return li;
  },
  (folder) => pickFolder(folder),
);

function pickFolder(folder) {
  state.folderId = folder.id;
  state.folderPicked = true;
  state.folderText = folderLabel(folder.id);
  folderInput.value = state.folderText;
  folderList.close();
  saveDraft();
}

function showFolderMatches(text = folderInput.value.trim()) {
  folderList.query = text;
  const matches = state.index.search(text, 8);
  const top = text === "" || "top level".includes(text.toLowerCase()) ? [kTopLevel] : [];
  folderList.show([...top, ...matches], text === "" ? -1 : 0);
}

folderInput.addEventListener("focus", () => {
  folderInput.select();
  showFolderMatches("");
  refreshFolders(kFoldersFreshForPicking);
});
folderInput.addEventListener("input", () => showFolderMatches());
folderInput.addEventListener("blur", () => {
  folderList.close();
  folderInput.value = folderLabel(state.folderId);
});
folderInput.addEventListener("keydown", (event) => {
  if (folderList.key(event)) {
    event.preventDefault();
  } else if ((event.key === "Enter" || event.key === "Tab") && folderList.open && folderList.current()) {
    // Enter picks the highlighted folder; a second Enter saves.
    if (event.key === "Enter") event.preventDefault();
    pickFolder(folderList.current());
  }
});

// How old the folder index may be when the popup opens, and when a folder
// is about to be picked. Reading it costs a request per thousand folders,
// which would slow the searches typed at the same time.
const kFoldersFreshOnOpening = 5 * 60 * 1000;
const kFoldersFreshForPicking = 15 * 1000;

// Reads the folder index again when it is older than `age` ms.
function refreshFolders(age) {
  if (state.refreshing || Date.now() - state.index.at < age) return state.refreshing;
  state.refreshing = readFolderIndex().finally(() => {
    state.refreshing = null;
  });
  return state.refreshing;
}

async function readFolderIndex() {
  try {
    state.index = await FolderIndex.refresh();
    banner.clear("folders");
  } catch (error) {
    banner.show("folders", error);
    return;
  }
  if (state.folderId && !state.index.has(state.folderId) && !state.folderPicked && state.mode === Mode.kNew) {
    // The last-used folder is gone: new bookmarks go to the top level. A
    // folder picked here stays, and saving says that it is gone.
    state.folderId = null;
  }
  showPlaces();
}

// Shows folders by their paths again, once the index has changed.
function showPlaces() {
  if (document.activeElement === folderInput) showFolderMatches(folderList.query);
  else folderInput.value = folderLabel(state.folderId);
  if (state.saved) $("saved-where").textContent = whereIs(state.saved, state.index);
}

// ------------------------------------------------------------------ tags --

const tagInput = $("tag-input");
let suggestionSeq = 0;

const tagList = new DropDown(
  tagInput,
  $("tag-list"),
  (tag) => element("li", "", tag),
  (tag) => {
    addTag(tag);
    tagInput.focus();
  },
);

function renderTags() {
  const chips = $("tag-chips");
  chips.replaceChildren();
  for (const tag of state.tags) {
    const chip = element("button", "chip", tag);
    chip.type = "button";
    chip.title = `Remove ${tag}`;
    chip.addEventListener("click", () => {
      state.tags = state.tags.filter((t) => t !== tag);
      renderTags();
      saveDraft();
      tagInput.focus();
    });
    chips.append(chip);
  }
}

// Adds `tag` unless the tag rules refuse it; the refusal is shown beside the
// field. True when it was added.
function addTag(tag) {
  const refusal = tagRefusal(tag, state.tags);
  $("tag-refusal").textContent = refusal;
  if (refusal) return false;
  state.tags.push(tag);
  renderTags();
  tagInput.value = "";
  tagList.close();
  saveDraft();
  return true;
}

// Adds what is typed in the tag field; true when nothing is left there.
function commitTagText() {
  const text = tagInput.value.trim();
  if (!text) return true;
  return addTag(text);
}

async function suggestTags() {
  const seq = ++suggestionSeq;
  const text = tagInput.value.trim();
  if (!text) {
    tagList.close();
    return;
  }
  let tags;
  try {
    tags = await tagSuggestions(text, Math.max(state.minQuery, 1));
  } catch (error) {
    if (seq === suggestionSeq && refusalCause(error) !== "query too short") banner.show("tags", error);
    return;
  }
  if (seq !== suggestionSeq) return;
  tagList.show(tags.filter((tag) => !state.tags.includes(tag)), -1);
}

tagInput.addEventListener("input", () => {
  // A space or a comma ends a tag; pasted text may hold several.
  const parts = tagInput.value.split(/[\s,]+/);
  if (parts.length > 1) {
    const rest = parts.pop();
    for (let i = 0; i < parts.length; i++) {
      if (!parts[i]) continue;
      if (!addTag(parts[i])) {
        tagInput.value = [...parts.slice(i), rest].filter(Boolean).join(" ");
        return;
      }
    }
    tagInput.value = rest;
  }
  const text = tagInput.value.trim();
  $("tag-refusal").textContent = text ? tagRefusal(text, state.tags) : "";
  saveDraft();
  suggestTags();
});

tagInput.addEventListener("keydown", (event) => {
  if (tagList.key(event)) {
    event.preventDefault();
  } else if (event.key === "Enter") {
    event.preventDefault();
    if (tagList.open && tagList.current()) {
      addTag(tagList.current());
    } else if (commitTagText()) {
      save();
    }
  } else if (event.key === "Backspace" && tagInput.value === "" && state.tags.length > 0) {
    state.tags.pop();
    renderTags();
    saveDraft();
  }
});

tagInput.addEventListener("blur", () => tagList.close());
$("tag-box").addEventListener("click", () => tagInput.focus());

// ------------------------------------------------------------------ form --

const kFields = ["name", "url", "description"];

function readForm() {
  return {
    name: $("name").value.trim(),
    url: $("url").value.trim(),
    description: $("description").value.trim(),
    folderId: state.folderId,
    tags: [...state.tags],
  };
}

function fillForm({ name, url, description, folderId, folderText, tags }) {
  $("name").value = name;
  $("url").value = url;
  $("description").value = description ?? "";
  state.folderId = folderId ?? null;
  state.folderText = folderText ?? "";
  folderInput.value = folderLabel(state.folderId);
  state.tags = [...(tags ?? [])];
  renderTags();
  tagInput.value = "";
  for (const field of [...kFields, "tag"]) $(`${field}-refusal`).textContent = "";
}

function bookFields(book) {
  return {
    name: book.name,
    url: book.url ?? "",
    description: book.description ?? "",
    folderId: book.parentId ?? null,
    tags: book.tags ?? [],
  };
}

// The form as typed is kept until it is saved: closing the popup (to run a
// command in a terminal, say) loses nothing. Written at every change, since a
// closing popup gets no chance to write it later.
function saveDraft() {
  const draft = { page: state.tab?.url, id: state.mode === Mode.kEdit ? state.saved?.id : null, ...readForm() };
  draft.folderText = folderLabel(state.folderId);
  draft.pendingTag = tagInput.value;
  ext.storage.local.set({ draft });
}

function dropDraft() {
  ext.storage.local.remove("draft");
}

for (const field of kFields) {
  $(field).addEventListener("input", () => {
    $(`${field}-refusal`).textContent = "";
    saveDraft();
  });
}

function setMode(mode) {
  state.mode = mode;
  state.confirmingRemove = false;
  document.body.dataset.mode = mode;
  $("saved").hidden = mode !== Mode.kSaved;
  $("form").hidden = mode === Mode.kSaved;
  $("save").textContent = mode === Mode.kEdit ? "Save changes" : "Save";
  $("cancel").hidden = mode !== Mode.kEdit;
  const remove = $("saved-remove");
  remove.textContent = "Remove";
  remove.classList.remove("confirm");
}

// Shows `book` as the page's bookmark; `justSaved` when this popup saved it.
function showSaved(book, justSaved = false) {
  state.saved = book;
  $("saved-heading").textContent = justSaved ? "Saved" : "Already saved";
  $("saved-where").textContent = whereIs(book, state.index);
  $("saved-name").textContent = book.name;
  $("saved-tags").replaceChildren(tagLine(book.tags ?? []));
  setMode(Mode.kSaved);
}

function focusForm() {
  if (state.mode === Mode.kSaved) $("saved-edit").focus();
  else $("name").focus();
}

// Learns whether the page is saved, from `found` ({saved} or {error}, the
// answer of a check already under way) or by asking. A failure is shown and
// leaves the page's state unknown, to be asked again on saving.
async function checkSaved(found = findSaved(state.tab.url).then((saved) => ({ saved }), (error) => ({ error }))) {
  const { saved, error } = await found;
  if (error) {
    banner.show("check", error);
    return;
  }
  state.checked = true;
  banner.clear("check");
  if (saved.length > 0 && state.mode === Mode.kNew) {
    const focused = document.activeElement === $("name");
    showSaved(saved[0]);
    if (focused) focusForm();
  }
}

async function applyEdit(fields) {
  let book = state.saved;
  const update = { id: book.id };
  if (fields.name !== book.name) update.name = fields.name;
  if (fields.url !== book.url) update.url = fields.url;
  if (fields.description !== (book.description ?? "")) {
    if (fields.description) update.description = fields.description;
    else update.removeDescription = true;
  }
  if (fields.folderId !== (book.parentId ?? null)) {
    if (fields.folderId) update.parentId = fields.folderId;
    else update.removeParentID = true;
  }
  // Each step that succeeds is remembered, so that after a failure the next
  // Enter sends only what is still missing.
  if (Object.keys(update).length > 1) {
    book = (await call("update-book", update)).book;
    state.saved = book;
  }
  const gone = book.tags.filter((tag) => !fields.tags.includes(tag));
  if (gone.length > 0) {
    book = (await call("remove-tags", { id: book.id, tags: gone })).book;
    state.saved = book;
  }
  const added = fields.tags.filter((tag) => !book.tags.includes(tag));
  if (added.length > 0) {
    book = (await call("add-tags", { id: book.id, tags: added })).book;
    state.saved = book;
  }
  return book;
}

async function addBook(fields) {
  const request = { url: fields.url, name: fields.name, tags: fields.tags };
  if (fields.description) request.description = fields.description;
  if (fields.folderId) request.parentId = fields.folderId;
  return (await call("add-book", request)).book;
}

function markTab() {
  if (state.tab?.id === undefined) return;
  ext.runtime.sendMessage({ type: "mark", tabId: state.tab.id }).catch(() => {});
}

async function save() {
  if (state.busy || state.mode === Mode.kSaved) return;
  folderList.close();
  if (!commitTagText()) {
    tagInput.focus();
    return;
  }
  const fields = readForm();
  const refusal = bookRefusal(fields);
  if (refusal) {
    $(`${refusal.field}-refusal`).textContent = refusal.text;
    $(refusal.field).focus();
    return;
  }
  state.busy = true;
  setStatus(state.mode === Mode.kEdit ? "Saving changes…" : "Saving…");
  try {
    // Never add a page a second time because its check had not answered.
    await state.check;
    if (!state.checked && state.mode === Mode.kNew) {
      state.check = checkSaved();
      await state.check;
      if (!state.checked) {
        setStatus("");
        return;
      }
    }
    if (state.mode === Mode.kSaved) {
      setStatus("This page was saved already.");
      return;
    }
    const book = state.mode === Mode.kEdit ? await applyEdit(fields) : await addBook(fields);
    banner.clear("save");
    dropDraft();
    await ext.storage.local.set({ lastFolderId: fields.folderId, lastFolderText: folderLabel(fields.folderId) });
    showSaved(book, true);
    setStatus(`Saved in ${whereIs(book, state.index)}.`);
    focusForm();
    markTab();
  } catch (error) {
    banner.show("save", error);
    setStatus("");
  } finally {
    state.busy = false;
  }
}

async function remove() {
  const button = $("saved-remove");
  if (!state.confirmingRemove) {
    state.confirmingRemove = true;
    button.textContent = "Confirm remove";
    button.classList.add("confirm");
    button.focus();
    return;
  }
  if (state.busy) return;
  state.busy = true;
  const book = state.saved;
  try {
    await call("remove-book", { id: book.id });
    banner.clear("remove");
    state.saved = null;
    setMode(Mode.kNew);
    // The removed bookmark stays in the form: Enter saves it again.
    fillForm(bookFields(book));
    setStatus(`Removed from ${whereIs(book, state.index)}. Enter saves it again.`);
    $("name").focus();
    markTab();
  } catch (error) {
    banner.show("remove", error);
  } finally {
    state.busy = false;
  }
}

$("form").addEventListener("submit", (event) => {
  event.preventDefault();
  save();
});
for (const field of kFields) {
  $(field).addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      save();
    }
  });
}
$("saved-edit").addEventListener("click", () => {
  const book = state.saved;
  setMode(Mode.kEdit);
  fillForm(bookFields(book));
  setStatus("");
  $("name").focus();
});
$("saved-remove").addEventListener("click", remove);
$("saved-remove").addEventListener("keydown", (event) => {
  if (event.key === "Escape" && state.confirmingRemove) {
    event.preventDefault();
    setMode(Mode.kSaved);
    $("saved-edit").focus();
  }
});
$("cancel").addEventListener("click", () => {
  dropDraft();
  showSaved(state.saved);
  setStatus("");
  focusForm();
});
$("saved").addEventListener("keydown", (event) => {
  if (event.target.closest("input")) return;
  if (event.key === "e" || event.key === "E") {
    event.preventDefault();
    $("saved-edit").click();
  } else if (event.key === "Delete") {
    event.preventDefault();
    remove();
  }
});

// ---------------------------------------------------------------- search --

const queryInput = $("query");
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
  after: null,
  seen: new Set(),
  seq: 0,
  loading: false,
};

function bookItem(book) {
  const li = element("li", book.isFolder ? "folder" : "book");
  li.append(element("span", "name", book.name));
  if (!book.isFolder) {
    li.append(element("span", "url", book.url));
    const meta = element("span", "meta", `${whereIs(book, state.index)} `);
    meta.append(tagLine(book.tags ?? []));
    li.append(meta);
  }
  return li;
}

function openBook(book, event) {
  // Ctrl or Shift keeps the popup where it is and opens behind it.
  const behind = Boolean(event?.ctrlKey || event?.shiftKey || event?.metaKey);
  ext.tabs.create({ url: book.url, active: !behind });
}

// A search result: a bookmark as in Browse, or a folder with its place.
function resultItem(book) {
  const li = bookItem(book);
  if (book.isFolder) li.append(element("span", "meta", `in ${whereIs(book, state.index)}`));
  return li;
}

// Opens a result: a bookmark in a tab, a folder in Browse.
function openResult(book, event) {
  if (!book.isFolder) {
    openBook(book, event);
    return;
  }
  const trail = state.index.trail(book.id);
  browse.loaded = true;
  openFolder(trail.length > 0 ? trail : [{ id: book.id, name: book.name }]);
  showView("browse");
}

const results = new ListBox($("results"), resultItem, openResult);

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
  Object.assign(search, { query, after: page.after, seen, loading: false });
  results.set(page.rows, 0);
  $("results").dataset.query = query;
  searchHint(page.rows.length === 0 ? "Nothing found." : "");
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

// ---------------------------------------------------------------- browse --

const browse = { trail: [], after: null, seq: 0, loading: false, loaded: false };

const children = new ListBox($("children"), bookItem, (book, event) => enterItem(book, event));

function renderCrumbs() {
  const crumbs = $("crumbs");
  crumbs.replaceChildren();
  const steps = [{ id: null, name: "Top level" }, ...browse.trail];
  steps.forEach((step, i) => {
    if (i > 0) crumbs.append(element("span", "", "›"));
    const button = element("button", "", step.name);
    button.type = "button";
    button.addEventListener("click", () => openFolder(browse.trail.slice(0, i)));
    crumbs.append(button);
  });
}

// Shows the folder at the end of `trail` (the top level for []), selecting
// the child whose ID is `select` when it is on the first page.
async function openFolder(trail, select = null) {
  const seq = ++browse.seq;
  const parent = trail.length > 0 ? trail[trail.length - 1].id : null;
  let page;
  try {
    page = await childrenPage(parent, undefined);
  } catch (error) {
    if (seq === browse.seq) banner.show("browse", error);
    return;
  }
  if (seq !== browse.seq) return;
  banner.clear("browse");
  Object.assign(browse, { trail, after: page.after, loading: false, loaded: true });
  renderCrumbs();
  const at = page.rows.findIndex((row) => row.id === select);
  children.set(page.rows, Math.max(at, 0));
  $("children").dataset.folder = parent ?? "";
  $("browse-hint").textContent = page.rows.length === 0 ? "This folder is empty." : "";
}

function moreChildren() {
  const trail = browse.trail;
  loadMore(browse, children, "browse", (after) => childrenPage(trail.length > 0 ? trail[trail.length - 1].id : null, after));
}

function enterItem(book, event) {
  if (book.isFolder) openFolder([...browse.trail, { id: book.id, name: book.name }]);
  else openBook(book, event);
}

function leaveFolder() {
  if (browse.trail.length === 0) return;
  const left = browse.trail[browse.trail.length - 1];
  openFolder(browse.trail.slice(0, -1), left.id);
}

$("children").addEventListener("keydown", (event) => {
  const item = children.current();
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    children.move(event.key === "ArrowDown" ? 1 : -1);
    if (children.selected >= children.items.length - 5) moreChildren();
  } else if ((event.key === "Enter" || (event.key === "ArrowRight" && item?.isFolder)) && item) {
    event.preventDefault();
    enterItem(item, event);
  } else if (event.key === "ArrowLeft" || event.key === "Backspace") {
    event.preventDefault();
    leaveFolder();
  }
});
whenScrolledToEnd($("children"), moreChildren);

// ----------------------------------------------------------------- views --

function showView(name) {
  for (const tab of document.querySelectorAll("[role=tab]")) {
    const selected = tab.dataset.view === name;
    tab.setAttribute("aria-selected", String(selected));
    $(`view-${tab.dataset.view}`).hidden = !selected;
  }
  document.body.dataset.view = name;
  if (name === "save") focusForm();
  if (name === "search") {
    queryInput.focus();
    queryInput.select();
  }
  if (name === "browse") {
    $("children").focus();
    if (!browse.loaded) openFolder([]);
  }
}

for (const tab of document.querySelectorAll("[role=tab]")) {
  tab.addEventListener("click", () => showView(tab.dataset.view));
}

const kViewKeys = { Digit1: "save", Digit2: "search", Digit3: "browse" };
document.addEventListener("keydown", (event) => {
  if (event.altKey && !event.ctrlKey && !event.metaKey && kViewKeys[event.code]) {
    event.preventDefault();
    showView(kViewKeys[event.code]);
  }
});

// ------------------------------------------------------------------ start --

async function currentTab() {
  const named = new URLSearchParams(location.search).get("tab");
  if (named !== null) return ext.tabs.get(Number(named));
  const [tab] = await ext.tabs.query({ active: true, currentWindow: true });
  return tab;
}

async function start() {
  setMode(Mode.kNew);
  const tab = await currentTab().catch(() => null);
  state.tab = { id: tab?.id, url: tab?.url ?? "", title: tab?.title ?? "" };
  // Whether the page is saved is asked first, while the rest is read.
  const found = findSaved(state.tab.url).then((saved) => ({ saved }), (error) => ({ error }));
  const stored = await ext.storage.local.get(["lastFolderId", "lastFolderText", "draft"]);
  fillForm({
    name: fitBytes(state.tab.title || state.tab.url, kMaxNameBytes),
    url: state.tab.url,
    description: "",
    folderId: stored.lastFolderId ?? null,
    folderText: stored.lastFolderText,
    tags: [],
  });
  const draft = stored.draft;
  const draftHere = draft && draft.page === state.tab.url;
  if (draftHere && !draft.id) {
    fillForm(draft);
    state.folderPicked = true;
    tagInput.value = draft.pendingTag ?? "";
  }
  $("name").focus();
  $("name").select();

  // The folder index is large: it is read once the form shows, beside the
  // check, and the paths follow.
  const indexRead = FolderIndex.cached().then((index) => {
    state.index = index;
    showPlaces();
  });
  state.check = checkSaved(found);
  await Promise.all([state.check, indexRead]);
  if (draftHere && draft.id && state.saved?.id === draft.id) {
    // Changes to this bookmark were typed and not saved yet.
    setMode(Mode.kEdit);
    fillForm(draft);
    state.folderPicked = true;
    tagInput.value = draft.pendingTag ?? "";
    $("name").focus();
  }
  document.body.dataset.ready = "true";
  // A folder this popup shows but has not read is a sign of an old index.
  const unknown = [state.folderId, state.saved?.parentId].some((id) => id && !state.index.has(id));
  refreshFolders(unknown ? 0 : kFoldersFreshOnOpening);
}

start();
