// Host and browser errors in plain words. The host answers with its full
// chain of sentences ("error while querying with a transaction: ...: URL too
// short"); people get one sentence about what happened and what to do, and
// the chain stays available as detail.

import { Reason, refusalCause } from "./host.js";

const kPlain = new Map([
  ["URL too short", "The page has no address, so there is nothing to save."],
  ["URL too long", "The address is longer than Sorvane keeps (2048 bytes)."],
  ["name too short", "The bookmark needs a name."],
  ["name too long", "The name is longer than Sorvane keeps (2048 bytes)."],
  ["description too short", "The description is empty; leave it out instead."],
  ["description too long", "The description is longer than Sorvane keeps (4096 bytes)."],
  ["tag too short", "A tag needs at least one character."],
  ["tag too long", "A tag is at most 128 characters long."],
  ["tag had invalid chars", "Tags hold only letters a–z and A–Z, digits, \"-\" and \"_\"."],
  ["tags must be unique", "A tag was given twice, or the bookmark has it already."],
  ["too many tags", "A bookmark carries at most 24 tags."],
  ["tag not found", "That tag is no longer on the bookmark; it was changed elsewhere."],
  ["bookmark not found", "This bookmark no longer exists; it was removed elsewhere."],
  ["folder not found", "That folder no longer exists; it was removed elsewhere. Pick another one."],
  ["bookmark or folder not found", "That bookmark or folder no longer exists; it was removed elsewhere."],
  ["no update", "Nothing was changed."],
  ["query too short", "The search text is too short."],
  ["database is locked", "Another Sorvane program is writing to the bookmarks right now. Try again in a moment."],
]);

// What the browser's reasons for getting no reply mean, and what to do.
const kInstall = (family) => `sorvane manifest install ${family}`;
const kBrowserReasons = new Map([
  [Reason.kNotInstalled, {
    title: "Host not installed",
    text: "The browser cannot find Sorvane's host. Run this command in a terminal, then try again:",
    command: kInstall,
  }],
  [Reason.kForbidden, {
    title: "Host refuses this extension",
    text: "Sorvane's host is installed for another copy of this extension. Install the extension built with " +
      "your Sorvane, or run this command again:",
    command: kInstall,
  }],
  [Reason.kNoAnswer, {
    title: "Sorvane stopped",
    text: "Sorvane stopped without answering. Check that `sorvane version` runs in a terminal, then try again.",
  }],
  [Reason.kUnreadable, {
    title: "Unreadable answer",
    text: "Sorvane's answer could not be read. The extension and Sorvane may not be the same version.",
  }],
]);

// {title, text, command, detail} for `error`: the title names the trouble,
// `command` (or "") is what to run in a terminal, `detail` the original text.
export function explain(error, family) {
  const detail = String(error?.message ?? error ?? "");
  const known = kBrowserReasons.get(error?.reason);
  if (known) return { title: known.title, text: known.text, command: known.command?.(family) ?? "", detail };
  const cause = refusalCause(error);
  return { title: "Sorvane refused", text: kPlain.get(cause) ?? `Sorvane could not do this: ${cause}.`, command: "", detail };
}
