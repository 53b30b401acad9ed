// What the popup needs before it can be used, asked for the moment this
// module runs: popup.html loads it async, ahead of the rest of the popup's
// modules and of the end of parsing. The tab and whether its page is saved
// were asked even earlier (popup/first.js); the answers are read here.
// Nothing here touches the document.

import { ext } from "../lib/api.js";
import { unbookmarkable } from "../lib/choices.js";
import { FolderIndex, findSaved } from "../lib/library.js";

const first = globalThis.sorvaneFirst;

// The answer of a check of the page: {saved} or {error}. `sent`: the reply
// to the same request sent earlier.
export function askSaved(url, sent = undefined) {
  return findSaved(url, sent).then(
    (saved) => ({ saved }),
    (error) => ({ error }),
  );
}

// {tab, refusedPage}: the page to save ({id, url, title}) and why it cannot
// be saved, if it cannot.
export const page = first.tab
  .catch(() => null)
  .then((tab) => {
    const shown = { id: tab?.id, url: tab?.url ?? "", title: tab?.title ?? "" };
    return { tab: shown, refusedPage: unbookmarkable(shown.url) };
  });

// The check of the page, {saved} or {error}.
export const found = page.then(async ({ tab, refusedPage }) => {
  if (refusedPage) return { saved: [] };
  const asked = await first.reply.catch(() => null);
  return askSaved(tab.url, asked?.url === tab.url ? asked.sent : undefined);
});

// What the last popup left: the folder, a draft, the recent folders.
export const stored = ext.storage.local.get(["lastFolderId", "lastFolderText", "draft", "recentFolders"]);

// The folder index as the last popup kept it; large, so it is read beside
// the check.
export const cachedIndex = FolderIndex.cached();
