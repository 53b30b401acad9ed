// What the popup needs before it can be used, asked for the moment this
// module runs: popup.html loads it async, ahead of the rest of the popup's
// modules and of the end of parsing, so the host is already answering "is
// this page saved?" while the browser reads the rest. Nothing here touches
// the document.

import { ext } from "../lib/api.js";
import { unbookmarkable } from "../lib/choices.js";
import { FolderIndex, findSaved } from "../lib/library.js";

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

// The check of the page, {saved} or {error}.
export const found = page.then(({ tab, refusedPage }) => (refusedPage ? { saved: [] } : askSaved(tab.url)));

// What the last popup left: the folder, a draft, the recent folders.
export const stored = ext.storage.local.get(["lastFolderId", "lastFolderText", "draft", "recentFolders"]);

// The folder index as the last popup kept it; large, so it is read beside
// the check.
export const cachedIndex = FolderIndex.cached();
