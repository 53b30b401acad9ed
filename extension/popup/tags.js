// The tag field: chips for the tags taken, suggestions from the host for
// the text typed. The first suggestion is highlighted: Enter takes it (or
// the typed text when none is), and Enter on an empty field saves.

import { refusalCause } from "../lib/host.js";
import { tagChoices, tagEnter } from "../lib/choices.js";
import { tagSuggestions } from "../lib/library.js";
import { tagRefusal } from "../lib/rules.js";
import { $, DropDown, banner, element, state } from "./dom.js";
import { save, saveDraft } from "./form.js";

export const tagInput = $("tag-input");
let suggestionSeq = 0;

const tagList = new DropDown(
  tagInput,
  $("tag-list"),
  (tag) => element("li", "", tag),
  (tag) => {
    addTag(tag);
    tagInput.focus();
  },
);

export function closeTags() {
  tagList.close();
}

export function renderTags() {
  const chips = $("tag-chips");
  chips.replaceChildren();
  for (const tag of state.tags) {
    const chip = element("button", "chip", tag);
    chip.type = "button";
    chip.title = `Remove ${tag}`;
    // The chips are taken off with Backspace in the field or a click; Tab
    // goes from field to field.
    chip.tabIndex = -1;
    chip.addEventListener("click", () => {
      state.tags = state.tags.filter((t) => t !== tag);
      renderTags();
      saveDraft();
      tagInput.focus();
    });
    chips.append(chip);
  }
}

// Adds `tag` unless the tag rules refuse it; the refusal is shown beside the
// field. True when it was added.
function addTag(tag) {
  const refusal = tagRefusal(tag, state.tags);
  $("tag-refusal").textContent = refusal;
  if (refusal) return false;
  state.tags.push(tag);
  renderTags();
  tagInput.value = "";
  tagList.close();
  saveDraft();
  return true;
}

// Adds what is typed in the tag field; true when nothing is left there.
export function commitTagText() {
  const text = tagInput.value.trim();
  if (!text) return true;
  return addTag(text);
}

function showChoices(suggestions) {
  const { items, selected } = tagChoices(tagInput.value, suggestions, state.tags);
  tagList.show(items, selected);
}

async function suggestTags() {
  const seq = ++suggestionSeq;
  const text = tagInput.value.trim();
  if (!text) {
    tagList.close();
    return;
  }
  let tags;
  try {
    tags = await tagSuggestions(text, Math.max(state.minQuery, 1));
  } catch (error) {
    if (seq === suggestionSeq && refusalCause(error) !== "query too short") banner.show("tags", error);
    return;
  }
  if (seq !== suggestionSeq) return;
  showChoices(tags);
}

tagInput.addEventListener("input", () => {
  // A space or a comma ends a tag; pasted text may hold several.
  const parts = tagInput.value.split(/[\s,]+/);
  if (parts.length > 1) {
    const rest = parts.pop();
    for (let i = 0; i < parts.length; i++) {
      if (!parts[i]) continue;
      if (!addTag(parts[i])) {
        tagInput.value = [...parts.slice(i), rest].filter(Boolean).join(" ");
        return;
      }
    }
    tagInput.value = rest;
  }
  const text = tagInput.value.trim();
  $("tag-refusal").textContent = text ? tagRefusal(text, state.tags) : "";
  // Suggestions for the text before stay only while they still fit it,
  // so that Enter never takes one the typing has left behind.
  showChoices(tagList.items);
  saveDraft();
  suggestTags();
});

tagInput.addEventListener("keydown", (event) => {
  if (tagList.key(event)) {
    event.preventDefault();
  } else if (event.key === "Enter") {
    event.preventDefault();
    const step = tagEnter(tagInput.value, tagList.open ? tagList.current() : undefined);
    if (step.action === "add") addTag(step.tag);
    else save();
  } else if (event.key === "Backspace" && tagInput.value === "" && state.tags.length > 0) {
    state.tags.pop();
    renderTags();
    saveDraft();
  }
});

tagInput.addEventListener("blur", () => tagList.close());
$("tag-box").addEventListener("click", () => tagInput.focus());
