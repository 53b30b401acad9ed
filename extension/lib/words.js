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

// Firefox gives the same words for a host that is not installed and for
// one installed for another add-on ID, so both are named, with this
// add-on's own ID to compare.
function firefoxNotInstalled(addonId) {
  return {
    title: "Host not installed, or for another add-on ID",
    text: "Firefox cannot start Sorvane's host for this add-on" + (addonId ? ` (ID ${addonId})` : "") + ". " +
      "Either the host is not installed — run this command in a terminal, then try again — or your Sorvane was " +
      "built for another add-on ID: then install the add-on package built with your Sorvane.",
  };
}

// The host refuses to start a new, empty collection in place of the file
// the configuration names ("database file not found: PATH is named in
// CONFIG and does not exist; ...").
const kMissingDatabase = /^database file not found: (.*) is named in (.*) and does not exist;/s;

// {title, text, command, detail} for `error`: the title names the trouble,
// `command` (or "") is what to run in a terminal, `detail` the original text.
// `addonId` is this extension's ID, named where it matters.
export function explain(error, family, addonId = "") {
  const detail = String(error?.message ?? error ?? "");
  if (error?.reason === Reason.kNotInstalled && family === "firefox") {
    return { ...firefoxNotInstalled(addonId), command: kInstall(family), detail };
  }
  const known = kBrowserReasons.get(error?.reason);
  if (known) return { title: known.title, text: known.text, command: known.command?.(family) ?? "", detail };
  const missing = error?.reason === Reason.kRefused ? kMissingDatabase.exec(detail) : null;
  if (missing) {
    return {
      title: "Bookmarks file not found",
      text: `${missing[1]}, the file your configuration (${missing[2]}) names, does not exist. Sorvane makes no new ` +
        "file from the browser. Move the file back, or set another one with \"sorvane config db set FILE\", or " +
        "run this command in a terminal to start an empty one there:",
      command: "sorvane list all",
      detail,
    };
  }
  const cause = refusalCause(error);
  return { title: "Sorvane refused", text: kPlain.get(cause) ?? `Sorvane could not do this: ${cause}.`, command: "", detail };
}
