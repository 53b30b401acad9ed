// What the background last learned of each tab's page, kept where the popup
// can read it at once: asking the host takes the browser 100–200 ms to start
// it, and the page's icon already shows the answer. The popup shows this
// answer first and asks the host again behind it, so a change made elsewhere
// (in a terminal, say) still shows a moment later. Kept for the browser's
// session only, one entry per open tab.

import { ext } from "./api.js";

const key = (tabId) => `mark:${tabId}`;

// Browsers without session storage simply keep nothing, and storage that
// fails keeps nothing either: the popup then asks the host, as without it.
// None of these calls rejects.
function session() {
  return ext.storage?.session ?? null;
}

// `saved`: the bookmarks at `url` as the host answered for tab `tabId`.
export async function keepMark(tabId, url, saved) {
  await session()?.set({ [key(tabId)]: { url, saved } }).catch(() => {});
}

export async function dropMark(tabId) {
  await session()?.remove(key(tabId)).catch(() => {});
}

// The bookmarks last found at `url` in tab `tabId`, or null when nothing is
// known of that page there (another page since, or never asked).
export async function recallMark(tabId, url) {
  const store = session();
  if (!store || tabId === undefined || !url) return null;
  const mark = await store.get(key(tabId)).then((found) => found[key(tabId)], () => null);
  return mark?.url === url && Array.isArray(mark.saved) ? mark.saved : null;
}
