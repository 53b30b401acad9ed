// The toolbar popup: save the current page, search, browse. Everything is
// reachable from the keyboard: Alt+1, 2, 3 switch views, Enter saves or
// opens, arrows move through lists, Tab from field to field. The parts
// live in popup/: opening.js (what is asked first), dom.js (state, banner,
// lists), folders.js, tags.js, form.js (the Save view), search.js,
// browse.js and views.js.

import { sleep } from "./lib/api.js";
import { FolderIndex } from "./lib/library.js";
import { fitBytes, kMaxNameBytes } from "./lib/rules.js";
import { $, Mode, setStatus, state } from "./popup/dom.js";
import { folderInput, kFoldersFreshOnOpening, refreshFolders, showPlaces } from "./popup/folders.js";
import { checkSaved, fillForm, setMode, showKnown } from "./popup/form.js";
import { cachedIndex, found, known, page, pageShown, stored as lastStored } from "./popup/opening.js";
import { tagInput } from "./popup/tags.js";
import "./popup/search.js";
import "./popup/browse.js";
import "./popup/views.js";

state.index = new FolderIndex();

// How long the form waits for the answer to "is this page saved?" before
// it shows: a saved page then opens as saved, without the empty form
// showing first, and a slow host still lets typing begin.
const kCheckWait = 400;

function fillDraft(draft) {
  fillForm(draft);
  state.folderPicked = true;
  tagInput.value = draft.pendingTag ?? "";
  if (draft.pendingFolder) folderInput.value = draft.pendingFolder;
}

// Resolves once what is on the page now has been painted: the callback of
// the next frame runs before that frame is painted, a task queued from it
// after. A page that is not painted (hidden) goes on after a short while.
function afterPaint() {
  const painted = new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return Promise.race([painted, sleep(100)]);
}

async function start() {
  setMode(Mode.kNew);
  // Whether the page is saved was asked first (popup/opening.js), while the
  // rest loads.
  ({ tab: state.tab, refusedPage: state.refusedPage } = await page);
  const stored = await lastStored;
  state.recentFolders = Array.isArray(stored.recentFolders) ? stored.recentFolders : [];
  // The paths follow the folder index.
  const indexRead = cachedIndex.then((index) => {
    state.index = index;
    showPlaces();
  });
  // The icon's answer for this page, when the background has one, shows at
  // once; the host's own answer follows it.
  const early = await Promise.race([
    known.then((saved) => saved ?? found.then(() => null)),
    found.then(() => null),
    sleep(kCheckWait).then(() => null),
  ]);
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
  if (draftHere && !draft.id) fillDraft(draft);
  if (state.refusedPage) {
    state.checked = true;
    document.body.dataset.refused = "true";
    setStatus(state.refusedPage);
  }
  $("name").focus();
  $("name").select();
  if (early) {
    showKnown(early);
    afterPaint().then(pageShown);
  }

  state.check = checkSaved(found);
  // For measuring: the time from the popup's opening to its first answer
  // for the page, the icon's or the host's.
  (early ? Promise.resolve() : state.check).then(() => {
    document.body.dataset.shown = "true";
    performance.mark("shown");
  });
  await Promise.all([state.check, indexRead]);
  if (draftHere && draft.id && state.saved?.id === draft.id) {
    // Changes to this bookmark were typed and not saved yet.
    setMode(Mode.kEdit);
    fillDraft(draft);
    $("name").focus();
  }
  document.body.dataset.ready = "true";
  // For measuring: the time from the popup's opening to here.
  performance.mark("ready");
  // A folder this popup shows but has not read is a sign of an old index.
  const unknown = [state.folderId, state.saved?.parentId].some((id) => id && !state.index.has(id));
  refreshFolders(unknown ? 0 : kFoldersFreshOnOpening);
}

start();
