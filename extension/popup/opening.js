// What the popup needs before it can be used, asked for the moment this
// module runs: popup.html loads it async, ahead of the rest of the popup's
// modules and of the end of parsing, so "is this page saved?" is already
// being answered (by the icon's answer, else by the host) while the browser
// reads the rest. Nothing here touches the document.

import { ext, sleep } from "../lib/api.js";
import { unbookmarkable } from "../lib/choices.js";
import { FolderIndex, findSaved } from "../lib/library.js";
import { recallMark } from "../lib/marks.js";

// The active tab of the window, or the tab named by "?tab=<id>" when the
// popup is opened as a page of its own (as the tests do).
async function currentTab() {
  const named = new URLSearchParams(location.search).get("tab");
  if (named !== null) return ext.tabs.get(Number(named));
  const [tab] = await ext.tabs.query({ active: true, currentWindow: true });
  return tab;
}

// The answer of a check of the page: {saved} or {error}.
export function askSaved(url) {
  return findSaved(url).then(
    (saved) => ({ saved }),
    (error) => ({ error }),
  );
}

// {tab, refusedPage}: the page to save ({id, url, title}) and why it cannot
// be saved, if it cannot.
export const page = currentTab()
  .catch(() => null)
  .then((tab) => {
    const shown = { id: tab?.id, url: tab?.url ?? "", title: tab?.title ?? "" };
    return { tab: shown, refusedPage: unbookmarkable(shown.url) };
  });

// The bookmarks the background found at this page when it marked its icon,
// or null when it has not (yet).
export const known = page.then(({ tab, refusedPage }) => (refusedPage ? null : recallMark(tab.id, tab.url)));

// Asking the host makes the browser start a process, which holds up its
// other answers to this page for tens of milliseconds. With the icon's
// answer in hand, the host is asked once that answer is on screen; without
// it, at once.
let onScreen;
const shown = new Promise((resolve) => {
  onScreen = resolve;
});
// How long the check waits for the popup to show the icon's answer, should
// the popup fail to say so.
const kShowWait = 300;

export function pageShown() {
  onScreen();
}

// When the host may be asked and the folder index read: once the icon's
// answer is on screen, or at once without one.
const mayStart = known.then((saved) => saved && Promise.race([shown, sleep(kShowWait)]));

// The check of the page, {saved} or {error}.
export const found = page.then(async ({ tab, refusedPage }) => {
  if (refusedPage) return { saved: [] };
  await mayStart;
  return askSaved(tab.url);
});

// What the last popup left: the folder, a draft, the recent folders.
export const stored = ext.storage.local.get(["lastFolderId", "lastFolderText", "draft", "recentFolders"]);

// The folder index as the last popup kept it. Reading it holds the page up
// too (it is large), so it waits as the host does.
export const cachedIndex = mayStart.then(() => FolderIndex.cached());
