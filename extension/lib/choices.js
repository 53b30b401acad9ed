// The popup's decisions that need no page: what a list offers, what a key
// does, which words to mark. Kept free of the DOM and of the browser, so
// that node's own test runner checks them (tests/extension).

// Schemes of the browsers' own pages: they show in tabs but are no page a
// bookmark could open again elsewhere, and the browser hides their
// addresses from extensions in part.
const kInternal =
  /^(about|chrome|chrome-extension|chrome-search|chrome-untrusted|devtools|edge|brave|opera|vivaldi|view-source|moz-extension|resource|blob):/i;

// Why the page at `url` cannot be bookmarked, in words; "" when it can.
export function unbookmarkable(url) {
  if (!url) return "This tab has no address to save.";
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url)?.[1]?.toLowerCase();
  if (scheme && kInternal.test(url)) {
    return `This is one of the browser's own pages (${scheme}:), which cannot be bookmarked.`;
  }
  return "";
}

// The folders to offer for the text typed in the folder field, and which
// one Enter takes (-1: none).
//   matches: folders whose name contains the text ({id, name, path}), best first
//   recent:  the folders saved into lately, most recent first (same shape)
//   parent:  the folder chosen so far ({id, path}), where a new one may go
// A text that names no folder exactly is offered as a folder to create, in
// the chosen folder and at the top level; so typed text is never dropped.
export const kTopLevel = Object.freeze({ kind: "folder", id: null, name: "Top level", path: [] });

export function folderChoices(text, { matches, recent = [], parent = null, limit = 8 }) {
  const typed = text.trim();
  const lower = typed.toLowerCase();
  const folder = (f) => ({ kind: "folder", id: f.id, name: f.name, path: f.path });
  if (typed === "") {
    const ids = new Set(recent.map((f) => f.id));
    const items = [kTopLevel, ...recent.map(folder), ...matches.filter((f) => !ids.has(f.id)).map(folder)];
    return { items: items.slice(0, limit + 1), selected: -1 };
  }
  const items = [];
  if ("top level".includes(lower)) items.push(kTopLevel);
  items.push(...matches.slice(0, limit).map(folder));
  const exact = lower === "top level" || matches.some((f) => f.name.toLowerCase() === lower);
  if (!exact) {
    const places = parent?.id ? [{ id: parent.id, path: parent.path }, { id: null, path: [] }] : [{ id: null, path: [] }];
    for (const place of places) items.push({ kind: "create", name: typed, parentId: place.id, path: place.path });
  }
  return { items, selected: items.length > 0 ? 0 : -1 };
}

// The recent folders with `id` (null: the top level, not kept) first, at
// most `max` of them.
export function rememberFolder(recent, id, max = 5) {
  const rest = (recent ?? []).filter((known) => known !== id);
  return (id ? [id, ...rest] : rest).slice(0, max);
}

// The tags to suggest for the typed text: the host's suggestions that are
// not on the bookmark yet and still contain the text (suggestions for an
// older, shorter text may still be shown), the first highlighted.
export function tagChoices(text, suggestions, taken) {
  const lower = text.trim().toLowerCase();
  const items = lower ? suggestions.filter((tag) => !taken.includes(tag) && tag.toLowerCase().includes(lower)) : [];
  return { items, selected: items.length > 0 ? 0 : -1 };
}

// What Enter in the tag field does: take the highlighted suggestion, add
// the typed text as a tag, or (with nothing typed) save the bookmark.
export function tagEnter(text, highlighted) {
  if (highlighted) return { action: "add", tag: highlighted };
  const typed = text.trim();
  if (typed) return { action: "add", tag: typed };
  return { action: "save" };
}

// The view the arrow keys (and Home, End) move to from `current`, or null
// for any other key. The views wrap around.
export function viewAfter(views, current, key) {
  const at = views.indexOf(current);
  if (key === "Home") return views[0];
  if (key === "End") return views[views.length - 1];
  if (key === "ArrowRight") return views[(at + 1) % views.length];
  if (key === "ArrowLeft") return views[(at - 1 + views.length) % views.length];
  return null;
}

// The terms of a search as the host takes them: split at white space,
// "double quotes" keep a phrase together, "#name" asks for a tag.
export function searchTerms(text) {
  const terms = [];
  const tags = [];
  for (const match of text.matchAll(/"([^"]*)"?|(\S+)/g)) {
    const phrase = match[1] !== undefined;
    const term = phrase ? match[1].trim() : match[2];
    if (!term) continue;
    if (!phrase && term.startsWith("#") && term.length > 1) tags.push(term.slice(1));
    else terms.push(term);
  }
  return { terms, tags };
}

// `text` folded as the host folds it for searching: letters without their
// accents, lower case. Returns the folded text and, for each of its code
// units, the index in `text` of the character it came from.
function fold(text) {
  let folded = "";
  const from = [];
  let at = 0;
  for (const ch of text) {
    const plain = ch.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();
    for (let i = 0; i < plain.length; i++) from.push(at);
    folded += plain;
    at += ch.length;
  }
  from.push(text.length);
  return { folded, from };
}

// `text` cut into [{text, hit}] runs, `hit` where one of `terms` is found
// (ignoring case and accents); overlapping finds are merged.
export function highlight(text, terms) {
  const { folded, from } = fold(text);
  const marks = new Array(text.length).fill(false);
  for (const term of terms) {
    const needle = fold(term).folded;
    if (!needle) continue;
    for (let i = folded.indexOf(needle); i >= 0; i = folded.indexOf(needle, i + 1)) {
      const start = from[i];
      const end = from[i + needle.length] ?? text.length;
      for (let j = start; j < Math.max(end, start + 1) && j < text.length; j++) marks[j] = true;
    }
  }
  const runs = [];
  for (let i = 0; i < text.length; i++) {
    const last = runs[runs.length - 1];
    if (last && last.hit === marks[i]) last.text += text[i];
    else runs.push({ text: text[i], hit: marks[i] });
  }
  return runs;
}

// "1 result", "2,345 results".
export function countText(total, more = false) {
  if (more) return `${total.toLocaleString("en")}+ results`;
  return `${total.toLocaleString("en")} ${total === 1 ? "result" : "results"}`;
}

// The last link check of a saved page in words, or "" when it was never
// checked: what was found and when (the day, as the host stamps it in UTC).
export function checkText(check) {
  if (!check?.outcome) return "";
  const day = (check.checked ?? "").slice(0, 10);
  const when = day ? ` (checked ${day})` : "";
  const status = check.status ? ` (HTTP ${check.status})` : "";
  switch (check.outcome) {
    case "ok":
      return `Link works${when}.`;
    case "redirected":
      return check.finalUrl ? `Link moves to ${check.finalUrl}${when}.` : `Link moves elsewhere${when}.`;
    case "gone":
      return `Link is gone${status}${when}.`;
    default:
      return `Link check failed${check.error ? `: ${check.error}` : status}${when}.`;
  }
}

// Whether a row of a listing should show where it is: only when its folder
// is not the one open (in Browse every row shares it).
export function showsPlace(book, openFolderId) {
  return (book.parentId ?? null) !== (openFolderId ?? null);
}
