// The Browse view: one folder's children in manual order, walked with the
// arrow keys.

import { childrenPage } from "../lib/library.js";
import { $, ListBox, banner, element, loadMore, whenScrolledToEnd } from "./dom.js";
import { bookItem, openBook } from "./search.js";

export const browse = { trail: [], after: null, seq: 0, loading: false, loaded: false };

function openId() {
  return browse.trail.length > 0 ? browse.trail[browse.trail.length - 1].id : null;
}

const children = new ListBox(
  $("children"),
  (book) => bookItem(book, { openFolderId: openId() }),
  (book, event) => enterItem(book, event),
);

function renderCrumbs() {
  const crumbs = $("crumbs");
  crumbs.replaceChildren();
  const steps = [{ id: null, name: "Top level" }, ...browse.trail];
  steps.forEach((step, i) => {
    if (i > 0) crumbs.append(element("span", "", "›"));
    const button = element("button", "", step.name);
    button.type = "button";
    button.addEventListener("click", () => openFolder(browse.trail.slice(0, i)));
    crumbs.append(button);
  });
}

// Shows the folder at the end of `trail` (the top level for []), selecting
// the child whose ID is `select` when it is on the first page.
export async function openFolder(trail, select = null) {
  const seq = ++browse.seq;
  browse.loaded = true;
  const parent = trail.length > 0 ? trail[trail.length - 1].id : null;
  let page;
  try {
    page = await childrenPage(parent, undefined);
  } catch (error) {
    if (seq === browse.seq) banner.show("browse", error);
    return;
  }
  if (seq !== browse.seq) return;
  banner.clear("browse");
  Object.assign(browse, { trail, after: page.after, loading: false, loaded: true });
  renderCrumbs();
  const at = page.rows.findIndex((row) => row.id === select);
  children.set(page.rows, Math.max(at, 0));
  $("children").dataset.folder = parent ?? "";
  $("browse-hint").textContent = page.rows.length === 0 ? "This folder is empty." : "";
}

function moreChildren() {
  const parent = openId();
  loadMore(browse, children, "browse", (after) => childrenPage(parent, after));
}

function enterItem(book, event) {
  if (book.isFolder) openFolder([...browse.trail, { id: book.id, name: book.name }]);
  else openBook(book, event);
}

function leaveFolder() {
  if (browse.trail.length === 0) return;
  const left = browse.trail[browse.trail.length - 1];
  openFolder(browse.trail.slice(0, -1), left.id);
}

$("children").addEventListener("keydown", (event) => {
  const item = children.current();
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    children.move(event.key === "ArrowDown" ? 1 : -1);
    if (children.selected >= children.items.length - 5) moreChildren();
  } else if ((event.key === "Enter" || (event.key === "ArrowRight" && item?.isFolder)) && item) {
    event.preventDefault();
    enterItem(item, event);
  } else if (event.key === "ArrowLeft" || event.key === "Backspace") {
    event.preventDefault();
    leaveFolder();
  }
});
whenScrolledToEnd($("children"), moreChildren);
