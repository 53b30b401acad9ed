// The three views and the tabs between them: Alt+1, 2, 3 from anywhere,
// the arrow keys (Home, End) on the tabs themselves.

import { viewAfter } from "../lib/choices.js";
import { $ } from "./dom.js";
import { browse, openFolder } from "./browse.js";
import { focusForm } from "./form.js";
import { queryInput } from "./search.js";

const tabs = [...document.querySelectorAll("[role=tab]")];
const kViews = tabs.map((tab) => tab.dataset.view);

export function showView(name) {
  for (const tab of tabs) {
    const selected = tab.dataset.view === name;
    tab.setAttribute("aria-selected", String(selected));
    // One tab stop for the tabs: the selected one.
    tab.tabIndex = selected ? 0 : -1;
    $(`view-${tab.dataset.view}`).hidden = !selected;
  }
  document.body.dataset.view = name;
  if (name === "save") focusForm();
  if (name === "search") {
    queryInput.focus();
    queryInput.select();
  }
  if (name === "browse") {
    $("children").focus();
    if (!browse.loaded) openFolder([]);
  }
}

for (const tab of tabs) {
  tab.addEventListener("click", () => showView(tab.dataset.view));
  tab.addEventListener("keydown", (event) => {
    const next = viewAfter(kViews, tab.dataset.view, event.key);
    if (!next) return;
    event.preventDefault();
    showView(next);
    tabs[kViews.indexOf(next)].focus();
  });
}

const kViewKeys = { Digit1: "save", Digit2: "search", Digit3: "browse" };
document.addEventListener("keydown", (event) => {
  if (event.altKey && !event.ctrlKey && !event.metaKey && kViewKeys[event.code]) {
    event.preventDefault();
    showView(kViewKeys[event.code]);
  }
});
