// What every part of the popup shares: the page's elements, the popup's
// state, the one error banner, and the list boxes.

import { browserFamily, ext } from "../lib/api.js";
import { Reason } from "../lib/host.js";
import { highlight } from "../lib/choices.js";
import { explain } from "../lib/words.js";

export const $ = (id) => document.getElementById(id);
export const family = browserFamily();

export const Mode = Object.freeze({ kNew: "new", kSaved: "saved", kEdit: "edit" });

export const state = {
  tab: null, // {id, url, title}: the page to save
  index: null, // FolderIndex, set by the entry point
  mode: Mode.kNew,
  checked: false, // whether the page's saved state is known
  check: Promise.resolve(),
  saved: null, // the page's bookmark, once found or saved
  known: null, // the icon's answer for the page, until the host's comes
  folderId: null, // the form's folder (null: the top level)
  folderText: "", // how that folder was shown when it was picked
  folderPicked: false, // picked here, not the last-used folder by default
  recentFolders: [], // IDs of the folders saved into lately, most recent first
  refreshing: null, // the reading of the folder index under way
  tags: [],
  busy: false,
  confirmingRemove: false,
  minQuery: 1, // raised when the host refuses shorter searches
  refusedPage: "", // why the page cannot be bookmarked, when it cannot
};

export function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// `text` with the runs where `terms` are found in <mark>.
export function marked(tag, className, text, terms) {
  const node = element(tag, className);
  for (const run of highlight(text, terms)) node.append(run.hit ? element("mark", "", run.text) : run.text);
  return node;
}

export function tagLine(tags, wanted = []) {
  const line = element("span", "tags");
  for (const tag of tags) line.append(element("span", wanted.includes(tag) ? "tag hit" : "tag", `#${tag}`));
  return line;
}

export function setStatus(text) {
  $("status").textContent = text;
}

// ---------------------------------------------------------------- errors --

// One banner for host errors. The same trouble met again (by the search on
// every key, or by the page check and the folder list together) leaves it
// as it is; a success in the area that failed, or any success after a
// failure to reach the host at all, clears it.
export const banner = {
  key: "",
  area: "",
  reason: "",

  show(area, error) {
    const words = explain(error, family, ext?.runtime?.id ?? "");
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

// ------------------------------------------------------------ list boxes --

// A list whose selection follows the arrow keys of an input (or of the list
// itself) and whose items are chosen with Enter or a click.
export class ListBox {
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

// A list box that drops down below a combobox input. It is never in the
// order of Tab: a list that scrolls is otherwise a stop of its own, and
// focus left there vanishes with the list when the input loses it.
export class DropDown extends ListBox {
  constructor(input, node, render, choose) {
    super(node, render, choose);
    this.input = input;
    node.tabIndex = -1;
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
export async function loadMore(owner, list, area, fetchPage) {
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

export function whenScrolledToEnd(node, more) {
  node.addEventListener("scroll", () => {
    if (node.scrollTop + node.clientHeight >= node.scrollHeight - 60) more();
  });
}
