// The Save view: the form for a new bookmark or an edit, and the panel of
// a page that is saved already.

import { ext } from "../lib/api.js";
import { call } from "../lib/host.js";
import { checkText, rememberFolder } from "../lib/choices.js";
import { whereIs } from "../lib/library.js";
import { bookRefusal } from "../lib/rules.js";
import { $, Mode, banner, setStatus, state, tagLine } from "./dom.js";
import { folderInput, folderLabel, folderList, folderPending, rememberRecent } from "./folders.js";
import { closeTags, commitTagText, renderTags, tagInput } from "./tags.js";
import { askSaved } from "./opening.js";

const kFields = ["name", "url", "description"];

export function readForm() {
  return {
    name: $("name").value.trim(),
    url: $("url").value.trim(),
    description: $("description").value.trim(),
    folderId: state.folderId,
    tags: [...state.tags],
  };
}

export function fillForm({ name, url, description, folderId, folderText, tags }) {
  $("name").value = name;
  $("url").value = url;
  $("description").value = description ?? "";
  state.folderId = folderId ?? null;
  state.folderText = folderText ?? "";
  folderInput.value = folderLabel(state.folderId);
  state.tags = [...(tags ?? [])];
  renderTags();
  tagInput.value = "";
  for (const field of [...kFields, "tag", "folder"]) $(`${field}-refusal`).textContent = "";
}

export function bookFields(book) {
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
export function saveDraft() {
  const draft = { page: state.tab?.url, id: state.mode === Mode.kEdit ? state.saved?.id : null, ...readForm() };
  draft.folderText = folderLabel(state.folderId);
  draft.pendingTag = tagInput.value;
  draft.pendingFolder = folderPending() ? folderInput.value : "";
  ext.storage.local.set({ draft });
}

export function dropDraft() {
  ext.storage.local.remove("draft");
}

for (const field of kFields) {
  $(field).addEventListener("input", () => {
    $(`${field}-refusal`).textContent = "";
    saveDraft();
  });
}

export function setMode(mode) {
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
export function showSaved(book, justSaved = false) {
  state.saved = book;
  $("saved-heading").textContent = justSaved ? "Saved" : "Already saved";
  $("saved-where").textContent = whereIs(book, state.index);
  $("saved-name").textContent = book.name;
  $("saved-name").title = book.name;
  $("saved-tags").replaceChildren(tagLine(book.tags ?? []));
  const check = justSaved ? "" : checkText(book.check);
  $("saved-check").textContent = check;
  $("saved-check").hidden = !check;
  $("saved-check").dataset.outcome = check ? book.check.outcome : "";
  setMode(Mode.kSaved);
}

export function focusForm() {
  if (state.mode === Mode.kSaved) $("saved-edit").focus();
  else $("name").focus();
}


// Whether two answers for a page mark its icon alike: the same bookmarks,
// in the same folders (the icon's title names the folder).
function sameMarks(a, b) {
  const marks = (saved) => JSON.stringify(saved.map((book) => [book.id, book.parentId ?? null]));
  return marks(a) === marks(b);
}

// Shows the bookmarks the background found at this page when it marked its
// icon, until the host answers again (checkSaved).
export function showKnown(saved) {
  state.known = saved;
  if (saved.length === 0 || state.mode !== Mode.kNew) return;
  showSaved(saved[0]);
  focusForm();
}

// Learns whether the page is saved, from `found` (the answer of a check
// already under way) or by asking. A failure is shown and leaves the page's
// state unknown, to be asked again on saving.
export async function checkSaved(found = askSaved(state.tab.url)) {
  const { saved, error } = await found;
  if (error) {
    banner.show("check", error);
    return;
  }
  state.checked = true;
  banner.clear("check");
  const known = state.known;
  state.known = null;
  // The icon was marked before a change made elsewhere: the background asks
  // again, so that the icon and what the next popup shows catch up.
  if (known && !sameMarks(known, saved)) markTab();
  // The bookmark shown from the icon's answer, still on screen untouched,
  // gives way to the host's: changed, or removed elsewhere since.
  if (known?.length > 0 && state.mode === Mode.kSaved && state.saved === known[0]) {
    const focused = document.activeElement === $("saved-edit") || document.activeElement === document.body;
    if (saved.length > 0) {
      showSaved(saved[0]);
    } else {
      state.saved = null;
      setMode(Mode.kNew);
    }
    if (focused) focusForm();
    return;
  }
  if (saved.length > 0 && state.mode === Mode.kNew) {
    const focused = document.activeElement === $("name") || document.activeElement === document.body;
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

export async function save() {
  if (state.busy || state.mode === Mode.kSaved) return;
  if (state.refusedPage && state.mode === Mode.kNew && $("url").value.trim() === state.tab?.url) {
    setStatus(state.refusedPage);
    return;
  }
  folderList.close();
  closeTags();
  if (!commitTagText()) {
    tagInput.focus();
    return;
  }
  // A folder name typed and not taken is never replaced by another folder.
  if (folderPending()) {
    $("folder-refusal").textContent =
      `No folder is called "${folderInput.value.trim()}". Pick one from the list, or Enter there to create it.`;
    folderInput.focus();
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
    await rememberRecent(rememberFolder(state.recentFolders, fields.folderId));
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
