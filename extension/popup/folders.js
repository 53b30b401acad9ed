// The folder field: a combobox over the folder index, which offers the
// folders saved into lately when empty, and a new folder for a name that
// is no folder yet.

import { ext } from "../lib/api.js";
import { call } from "../lib/host.js";
import { folderChoices } from "../lib/choices.js";
import { FolderIndex, showPath, whereIs } from "../lib/library.js";
import { $, DropDown, Mode, banner, element, state } from "./dom.js";
import { saveDraft } from "./form.js";

export const folderInput = $("folder");

export function folderLabel(id) {
  if (!id) return "";
  if (state.index.has(id)) return showPath(state.index.path(id));
  return id === state.folderId && state.folderText ? state.folderText : "(a folder not read yet)";
}

export const folderList = new DropDown(
  folderInput,
  $("folder-list"),
  (item) => {
    const li = element("li", item.kind === "create" ? "create" : "");
    if (item.kind === "create") {
      li.append(element("span", "name", `Create "${item.name}"`));
      li.append(element("span", "path", `in ${showPath(item.path)}`));
      return li;
    }
    li.append(element("span", "name", item.name));
    if (item.path.length > 1) li.append(element("span", "path", `in ${showPath(item.path.slice(0, -1))}`));
    return li;
  },
  (item) => chooseFolder(item),
);

// Whether the field holds text that picks no folder: typed and not taken.
export function folderPending() {
  const text = folderInput.value.trim();
  return text !== "" && text !== folderLabel(state.folderId);
}

function showRefusal(text) {
  $("folder-refusal").textContent = text;
}

export function pickFolder(folder) {
  state.folderId = folder.id;
  state.folderPicked = true;
  state.folderText = folderLabel(folder.id);
  folderInput.value = state.folderText;
  showRefusal("");
  folderList.close();
  saveDraft();
}

// Makes the folder `item` offers ({name, parentId}) and picks it.
async function createFolder(item) {
  const request = { name: item.name };
  if (item.parentId) request.parentId = item.parentId;
  folderList.close();
  showRefusal(`Creating "${item.name}"…`);
  try {
    const { book } = await call("add-folder", request);
    banner.clear("folders");
    state.index.add(book);
    pickFolder(book);
  } catch (error) {
    showRefusal("");
    banner.show("folders", error);
  }
}

function chooseFolder(item) {
  if (item.kind === "create") return createFolder(item);
  pickFolder(item);
  return Promise.resolve();
}

function recentFolders() {
  return state.recentFolders
    .filter((id) => state.index.has(id))
    .map((id) => ({ id, name: state.index.byId.get(id).name, path: state.index.path(id) }));
}

export function showFolderMatches(text = folderInput.value.trim()) {
  folderList.query = text;
  const parent = state.folderId ? { id: state.folderId, path: state.index.path(state.folderId) } : null;
  const { items, selected } = folderChoices(text, {
    matches: state.index.search(text, 8),
    recent: recentFolders(),
    parent: parent && parent.path.length > 0 ? parent : null,
  });
  folderList.show(items, selected);
}

folderInput.addEventListener("focus", () => {
  folderInput.select();
  // Text typed and not taken yet is looked for again.
  showFolderMatches(folderPending() ? folderInput.value.trim() : "");
  refreshFolders(kFoldersFreshForPicking);
});
folderInput.addEventListener("input", () => {
  showRefusal("");
  showFolderMatches();
  saveDraft();
});
folderInput.addEventListener("blur", () => {
  folderList.close();
  // Typed text that picks nothing stays, with what to do about it.
  if (folderPending()) showRefusal(`No folder is called "${folderInput.value.trim()}". Enter in the field creates it.`);
  else folderInput.value = folderLabel(state.folderId);
});
folderInput.addEventListener("keydown", (event) => {
  if (folderList.key(event)) {
    event.preventDefault();
  } else if ((event.key === "Enter" || event.key === "Tab") && folderList.open && folderList.current()) {
    // Enter takes the highlighted folder (or makes it); a second Enter
    // saves. Tab takes a folder too, but never makes one.
    const item = folderList.current();
    if (event.key === "Enter") {
      event.preventDefault();
      chooseFolder(item);
    } else if (item.kind === "folder") {
      pickFolder(item);
    }
  }
});

// How old the folder index may be when the popup opens, and when a folder
// is about to be picked. Reading it costs a request per thousand folders,
// which would slow the searches typed at the same time.
export const kFoldersFreshOnOpening = 5 * 60 * 1000;
const kFoldersFreshForPicking = 15 * 1000;

// Reads the folder index again when it is older than `age` ms.
export function refreshFolders(age) {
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
export function showPlaces() {
  if (document.activeElement === folderInput) showFolderMatches(folderList.query);
  else if (!folderPending()) folderInput.value = folderLabel(state.folderId);
  if (state.saved) $("saved-where").textContent = whereIs(state.saved, state.index);
}

// Remembers the folders saved into, for the empty field to offer first.
export async function rememberRecent(recent) {
  state.recentFolders = recent;
  await ext.storage.local.set({ recentFolders: recent });
}
