// Host and browser errors in plain words.

import assert from "node:assert/strict";
import { test } from "node:test";

import { HostError, Reason, refusalCause } from "../../extension/lib/host.js";
import { explain } from "../../extension/lib/words.js";

test("explain: each trouble its title, its words and the command that helps", () => {
  const missing =
    'database file not found: /home/a/My: Books.db is named in /home/a/.sorvane/sorvane.toml and does not exist; ' +
    'run "sorvane list all" in a terminal to create an empty one there, or "sorvane config db set FILE" to use another file';
  const cases = [
    ["a host not installed, in Chromium", new HostError(Reason.kNotInstalled, "Specified native messaging host not found."),
     "chromium", "Host not installed", /cannot find/, "sorvane manifest install chromium"],
    ["Firefox: the same words for another add-on ID, so both are named with this add-on's ID",
     new HostError(Reason.kNotInstalled, "No such native application sorvane"), "firefox",
     "Host not installed, or for another add-on ID", /built for another add-on ID.*|\(ID sorvane@test\)/s,
     "sorvane manifest install firefox"],
    ["a refusal of the host, in plain words",
     new HostError(Reason.kRefused, "error while adding bookmark: folder not found"), "chromium",
     "Sorvane refused", /That folder no longer exists/, ""],
    ["an unknown refusal keeps its cause", new HostError(Reason.kRefused, "a: b: something new"), "chromium",
     "Sorvane refused", /could not do this: something new\./, ""],
    ["the configured file is gone: named with its path, and nothing made",
     new HostError(Reason.kRefused, missing), "chromium", "Bookmarks file not found",
     /^\/home\/a\/My: Books\.db, the file your configuration \(\/home\/a\/\.sorvane\/sorvane\.toml\) names, does not exist\. Sorvane makes no new file/,
     "sorvane list all"],
  ];
  for (const [what, error, family, title, text, command] of cases) {
    const words = explain(error, family, "sorvane@test");
    assert.equal(words.title, title, what);
    assert.match(words.text, text, what);
    assert.equal(words.command, command, what);
    assert.equal(words.detail, error.message, what);
  }
  assert.match(explain(new HostError(Reason.kNotInstalled, "x"), "firefox", "sorvane@test").text, /\(ID sorvane@test\)/);
});

test("refusalCause is the last sentence of the host's chain", () => {
  const cases = [
    ["error while adding bookmark: URL too short", "URL too short"],
    ["plain", "plain"],
    ["", ""],
  ];
  for (const [text, want] of cases) assert.equal(refusalCause(new Error(text)), want, text);
});
