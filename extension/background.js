// The extension's background: it marks pages that are already saved, saves
// the current page at once on its keyboard shortcut, and passes requests from
// other extension pages to the host.

import { browserFamily, ext } from "./lib/api.js";
import { HostError, Reason, call, refusalCause, send } from "./lib/host.js";
import { unbookmarkable } from "./lib/choices.js";
import { findSaved } from "./lib/library.js";
import { dropMark, keepMark } from "./lib/marks.js";
import { explain } from "./lib/words.js";

const kFailedColour = "#b3261e";
// A saved page gets the icon with the star: a badge would cover the icon's
// own colour with a blob at 16 px.
const kIcons = (name) => Object.fromEntries([16, 32, 48, 128].map((size) => [size, `icons/${name}-${size}.png`]));
const kPlainIcon = kIcons("icon");
const kSavedIcon = kIcons("saved");

// Schemes whose pages can be bookmarks; the browser's own pages are not
// worth a request each time one is shown.
function markable(url) {
  return typeof url === "string" && /^(https?|file|ftp):/.test(url);
}

// Which icon each tab shows, for the end-to-end tests: the browser has no
// call that reads an icon back.
const icons = new Map();

async function paint(tabId, { text = "", colour, title, saved = false }) {
  icons.set(tabId, saved ? "saved" : "plain");
  // The tab may have closed while the host answered.
  try {
    await ext.action.setIcon({ tabId, path: saved ? kSavedIcon : kPlainIcon });
    await ext.action.setBadgeText({ tabId, text });
    if (colour) await ext.action.setBadgeBackgroundColor({ tabId, color: colour });
    await ext.action.setTitle({ tabId, title });
  } catch {
    // Nothing left to mark.
  }
}

// Recent answers by address, so that going back and forth between tabs does
// not ask again each time. Anything that changes bookmarks asks afresh.
const kRecent = 30 * 1000;
const recent = new Map();

// The saved bookmarks at `url`; a question still under way is shared.
function savedAt(url, fresh) {
  const now = Date.now();
  for (const [key, value] of recent) {
    if (now - value.at >= kRecent) recent.delete(key);
  }
  const known = recent.get(url);
  if (!fresh && known) return known.saved;
  const saved = findSaved(url);
  recent.set(url, { at: now, saved });
  saved.catch(() => {
    if (recent.get(url)?.saved === saved) recent.delete(url);
  });
  return saved;
}

// Marks tab `tabId` when its page is saved; `fresh` asks the host even when
// it answered for that address a moment ago. Resolves to the saved
// bookmarks of that address ([] when none or when the host cannot be asked).
// Each tab's latest marking, so that a slower, older answer does not paint
// over a newer one.
const markings = new Map();

async function markTab(tabId, fresh = false) {
  const marking = (markings.get(tabId) ?? 0) + 1;
  markings.set(tabId, marking);
  let tab;
  try {
    tab = await ext.tabs.get(tabId);
  } catch {
    return [];
  }
  if (!markable(tab.url)) {
    await Promise.all([paint(tabId, { text: "", title: "Sorvane" }), dropMark(tabId)]);
    return [];
  }
  let saved;
  try {
    saved = await savedAt(tab.url, fresh);
  } catch {
    // The popup explains host failures; the icon just stays unmarked.
    await Promise.all([paint(tabId, { text: "", title: "Sorvane" }), dropMark(tabId)]);
    return [];
  }
  // A page left while the host answered gets the answer for its new address.
  const now = await ext.tabs.get(tabId).catch(() => null);
  if (!now || now.url !== tab.url || markings.get(tabId) !== marking) return saved;
  await keepMark(tabId, tab.url, saved);
  if (saved.length === 0) {
    await paint(tabId, { text: "", title: "Sorvane: not saved" });
  } else {
    // The parent's name is enough here: the whole folder index is not worth
    // reading for a title on every page shown.
    const where = saved[0].parentName ?? "the top level";
    await paint(tabId, { saved: true, title: `Sorvane: saved in ${where}` });
  }
  return saved;
}

async function activeTab() {
  const [tab] = await ext.tabs.query({ active: true, currentWindow: true });
  return tab;
}

// Saves the active tab into the folder the popup last saved into (the top
// level when none, or when that folder is gone). A page already saved is not
// saved twice. Resolves to {book, already} or {error} (in plain words).
async function saveActiveTab() {
  const tab = await activeTab();
  if (!tab) return { error: "No tab to save." };
  const refused = unbookmarkable(tab.url ?? "");
  if (refused) return { error: refused, reason: "unbookmarkable" };
  try {
    const saved = await savedAt(tab.url ?? "", true);
    if (saved.length > 0) {
      await markTab(tab.id);
      return { book: saved[0], already: true };
    }
    const { lastFolderId } = await ext.storage.local.get("lastFolderId");
    const request = { url: tab.url ?? "", name: tab.title || tab.url || "", tags: [] };
    if (lastFolderId) request.parentId = lastFolderId;
    let reply;
    try {
      reply = await call("add-book", request);
    } catch (error) {
      if (!(error instanceof HostError) || refusalCause(error) !== "folder not found" || !request.parentId) throw error;
      await ext.storage.local.remove("lastFolderId");
      delete request.parentId;
      reply = await call("add-book", request);
    }
    await markTab(tab.id, true);
    return { book: reply.book, already: false };
  } catch (error) {
    const words = explain(error, browserFamily(), ext.runtime.id);
    const hint = words.command ? ` ${words.command}` : "";
    await paint(tab.id, { text: "!", colour: kFailedColour, title: `Sorvane: ${words.text}${hint}` });
    return { error: words.text, reason: error?.reason ?? Reason.kUnreadable };
  }
}

ext.tabs.onRemoved.addListener((tabId) => {
  markings.delete(tabId);
  icons.delete(tabId);
  dropMark(tabId);
});

ext.tabs.onActivated.addListener(({ tabId }) => {
  markTab(tabId);
});

ext.tabs.onUpdated.addListener((tabId, change) => {
  if (change.url || change.status === "complete") markTab(tabId);
});

ext.commands.onCommand.addListener((command) => {
  if (command === "save-page") saveActiveTab();
});

// {type: "mark", tabId}: the popup changed what is saved for that tab.
// {kind, payload}: a request for the host, answered with {reply} or {error}.
ext.runtime.onMessage.addListener((message, _sender, respond) => {
  if (message?.type === "mark") {
    markTab(message.tabId, true).then((saved) => respond({ saved }));
    return true;
  }
  if (typeof message?.kind !== "string") return false;
  send({ kind: message.kind, payload: message.payload ?? "{}" }).then(
    (reply) => respond({ reply }),
    (error) => respond({ error: String(error?.message ?? error) }),
  );
  return true;
});

// Handles for the end-to-end tests, which run code in this context.
globalThis.send = send;
globalThis.call = call;
globalThis.markTab = markTab;
globalThis.saveActiveTab = saveActiveTab;
globalThis.iconOf = (tabId) => icons.get(tabId) ?? "plain";
