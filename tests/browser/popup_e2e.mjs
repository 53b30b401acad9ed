// End-to-end checks of the extension's popup in the real browser of
// host_e2e.mjs: the popup page opened as a tab (popup.html?tab=<id> names the
// page to save), driven from the keyboard, against the real host and the
// default database below the temporary HOME. What the popup says it saved is
// read back through the host. Screenshots of each state are kept in the
// folder `shots` (host_e2e.mjs: popup-screenshots in the build folder).

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

// How long a step may take: each request starts the host afresh, which a
// sanitizer build on a busy machine makes slow.
const kWait = 30000;

const kTitles = {
  "/kestrel": "Kestrel field notes",
  "/hawk": "Hawk watching",
  "/falcon": "Falcon & friends <live>",
};

// Serves a page with a title for every path in kTitles.
async function startPages() {
  const server = http.createServer((request, response) => {
    const title = kTitles[request.url] ?? "Elsewhere";
    response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    response.end(`<!doctype html><title>${title.replace(/&/g, "&amp;").replace(/</g, "&lt;")}</title><p>${request.url}`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

export async function popupChecks(t) {
  const { context, worker, origin, call, check, equal, manifestPath, shots, home } = t;
  fs.mkdirSync(shots, { recursive: true });
  const { server, base } = await startPages();
  const pageErrors = [];

  const started = Date.now();
  try {
    // What the popup is to find: a folder tree and a tag already in use.
    const nature = (await call("add-folder", { name: "Nature" })).payload.book;
    const birds = (await call("add-folder", { name: "Birds", parentId: nature.id })).payload.book;
    await call("add-folder", { name: "Zoo" });
    await call("add-book", { url: "https://example.org/owls", name: "Owls", tags: ["birding"] });

    // The stored bookmark with address `url`, as the host lists it.
    const stored = async (url) => {
      const reply = await call("list-books", { includeBookmarks: true, query: url, first: 100 });
      return (reply.payload.books ?? []).filter((b) => b.url === url);
    };
    const summary = (b) => (b ? [b.name, b.parentId, [...b.tags].sort(), b.description] : null);

    const openPage = async (route) => {
      const page = await context.newPage();
      await page.goto(`${base}${route}`);
      const url = `${base}${route}`;
      const tabId = await worker.evaluate(async (u) => (await chrome.tabs.query({})).find((tab) => tab.url === u)?.id, url);
      return { page, url, tabId };
    };
    const openPopup = async (tabId) => {
      const popup = await context.newPage();
      popup.on("pageerror", (error) => pageErrors.push(String(error)));
      await popup.setViewportSize({ width: 420, height: 600 });
      await popup.goto(`${origin}popup.html?tab=${tabId}`);
      await popup.waitForSelector("body[data-ready=true]", { timeout: kWait });
      return popup;
    };
    const shoot = (popup, name) => popup.screenshot({ path: path.join(shots, `${name}.png`) });
    const text = (popup, selector) => popup.locator(selector).innerText();
    // The toolbar's mark: "★" for the icon with the star, "" for the plain one.
    const badge = async (tabId) => ((await worker.evaluate((id) => self.iconOf(id), tabId)) === "saved" ? "★" : "");
    const waitBadge = async (tabId, want) => {
      const until = Date.now() + 20000;
      let got;
      while ((got = await badge(tabId)) !== want && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
      return got;
    };

    // --- Saving a new page with a folder, tags and a description.
    const kestrel = await openPage("/kestrel");
    const popup = await openPopup(kestrel.tabId);
    equal("the popup fills name and address from the tab",
          [await popup.inputValue("#name"), await popup.inputValue("#url"), await popup.getAttribute("body", "data-mode")],
          ["Kestrel field notes", kestrel.url, "new"]);
    await shoot(popup, "1-new");

    await popup.focus("#folder");
    await popup.keyboard.type("bir");
    await popup.waitForSelector("#folder-list li:has-text('Birds')", { timeout: kWait });
    equal("the folder search shows the path of each match",
          await popup.locator("#folder-list li[aria-selected=true]").innerText(), "Birds\nin Nature");
    await shoot(popup, "2-folder-search");
    await popup.keyboard.press("Enter");
    equal("Enter picks the folder, shown by its path", await popup.inputValue("#folder"), "Nature › Birds");

    await popup.focus("#tag-input");
    await popup.keyboard.type("bir");
    await popup.waitForSelector("#tag-list li:has-text('birding')", { timeout: kWait });
    await shoot(popup, "3-tag-suggestions");
    await popup.keyboard.press("ArrowDown");
    await popup.keyboard.press("Enter");
    await popup.keyboard.type("raptors ");
    const chips = () => popup.locator("#tag-chips .chip").allInnerTexts();
    equal("a suggestion and a new tag become tags", await chips(), ["birding", "raptors"]);

    // Refusals are explained beside the field and add nothing.
    const refusals = [
      ["a character outside the tag rules", "rapt.or", /"\." is not allowed/],
      ["a tag over 128 characters", "x".repeat(129), /at most 128 characters/],
      ["a tag given twice", "raptors", /"raptors" is already among the tags/],
      ["a 25th tag", `${Array.from({ length: 22 }, (_, i) => `t${i}`).join(" ")} t22`, /at most 24 tags/],
    ];
    for (const [what, typed, refusal] of refusals) {
      await popup.fill("#tag-input", typed);
      await popup.keyboard.press("Enter");
      const shown = await text(popup, "#tag-refusal");
      check(`refused in place: ${what}`, refusal.test(shown) && (await popup.getAttribute("body", "data-mode")) === "new",
            shown);
      if (what === "a 25th tag") await shoot(popup, "4-tag-refused");
      await popup.fill("#tag-input", "");
      while ((await chips()).length > 2) await popup.keyboard.press("Backspace");
    }
    equal("refused tags leave the tags as they were", await chips(), ["birding", "raptors"]);

    await popup.fill("#description", "Hovering over the verge");
    await popup.keyboard.press("Enter");
    await popup.waitForSelector("body[data-mode=saved]", { timeout: kWait });
    const [saved] = await stored(kestrel.url);
    equal("the database holds what the popup saved", summary(saved),
          ["Kestrel field notes", birds.id, ["birding", "raptors"], "Hovering over the verge"]);
    equal("the popup says where and with which tags",
          [await text(popup, "#saved-heading"), await text(popup, "#status"), await text(popup, "#saved-where"),
           await text(popup, "#saved-tags")],
          ["Saved", "Saved in Nature › Birds.", "Nature › Birds", "#birding#raptors"]);
    await shoot(popup, "5-saved");
    equal("the toolbar icon marks the saved page", await waitBadge(kestrel.tabId, "★"), "★");

    // --- Already saved: shown on opening, edited from the keyboard. The
    // last link check, as "sorvane check" records it, is shown as well.
    execFileSync("sqlite3", [path.join(home, ".sorvane", "bookmarks.db"),
      `INSERT INTO link_checks (bookmark_id, url, checked, outcome, status)
       VALUES ('${saved.id}', '${kestrel.url}', '2026-12-14 09:30:00', 'gone', 404)`], { timeout: kWait });
    await popup.reload();
    await popup.waitForSelector("body[data-ready=true]");
    equal("a saved page opens as already saved, with its place and its last link check",
          [await popup.getAttribute("body", "data-mode"), await text(popup, "#saved-heading"), await text(popup, "#saved-where"),
           await text(popup, "#saved-check")],
          ["saved", "Already saved", "Nature › Birds", "Link is gone (HTTP 404) (checked 2026-12-14)."]);
    await shoot(popup, "6-already-saved");
    await popup.keyboard.press("e");
    equal("E edits the bookmark's own values",
          [await popup.getAttribute("body", "data-mode"), await popup.inputValue("#name"), await popup.inputValue("#folder")],
          ["edit", "Kestrel field notes", "Nature › Birds"]);
    await popup.fill("#name", "Kestrel notes, revised");
    await popup.focus("#folder");
    await popup.keyboard.type("top");
    await popup.keyboard.press("Enter");
    await popup.focus("#tag-input");
    await popup.keyboard.press("Backspace");
    await popup.keyboard.type("hovering");
    await shoot(popup, "7-edit");
    await popup.keyboard.press("Enter");
    await popup.keyboard.press("Enter");
    await popup.waitForSelector("body[data-mode=saved]", { timeout: kWait });
    equal("the edit reaches the database: name, folder and tags",
          summary((await stored(kestrel.url))[0]),
          ["Kestrel notes, revised", null, ["birding", "hovering"], "Hovering over the verge"]);
    equal("the popup shows the edited bookmark", [await text(popup, "#saved-where"), await text(popup, "#saved-name")],
          ["Top level", "Kestrel notes, revised"]);

    // --- Search: results with place and tags; Enter opens the selected one.
    await popup.keyboard.press("Alt+2");
    await popup.keyboard.type("kestrel");
    await popup.waitForSelector("#results[data-query=kestrel] li", { timeout: kWait });
    equal("a search lists the bookmark with its place and tags",
          (await popup.locator("#results li").allInnerTexts()).map((s) => s.split("\n")),
          [["Kestrel notes, revised", kestrel.url, "Top level #birding#hovering"]]);
    await shoot(popup, "8-search");
    const opened = context.waitForEvent("page", { timeout: kWait });
    await popup.keyboard.press("Enter");
    const tab = await opened;
    await tab.waitForLoadState();
    equal("Enter opens the result in a new tab", tab.url(), kestrel.url);
    await tab.close();
    await popup.fill("#query", "ke");
    // The hint also counts the results, so it is the hint for short texts or the answer for "ke".
    await popup.waitForFunction(() => /^Type /.test(document.querySelector("#search-hint").textContent) ||
                                      document.querySelector("#results").dataset.query === "ke", null, { timeout: kWait });
    check("a short search is a hint or a result, never an error",
          (await popup.locator("#banner").isHidden()) &&
          (/^Type \d characters or more to search\.$/.test(await text(popup, "#search-hint")) ||
           (await popup.getAttribute("#results", "data-query")) === "ke"),
          await text(popup, "#search-hint"));

    // --- Browse: the top level in manual order, into a folder and back.
    const top = await call("list-books", { includeBookmarks: true, includeFolders: true, withoutParentID: true, first: 50 });
    const topNames = top.payload.books.map((b) => b.name);
    await popup.keyboard.press("Alt+3");
    await popup.waitForSelector("#children[data-folder=''] li", { timeout: kWait });
    const names = async () => (await popup.locator("#children li .name").allInnerTexts());
    equal("browse lists the top level in manual order", await names(), topNames);
    for (let i = 0; i < topNames.indexOf("Nature"); i++) await popup.keyboard.press("ArrowDown");
    await popup.keyboard.press("Enter");
    await popup.waitForSelector(`#children[data-folder='${nature.id}']`, { timeout: kWait });
    equal("Enter walks into a folder", [await popup.locator("#crumbs button").allInnerTexts(), await names()],
          [["Top level", "Nature"], ["Birds"]]);
    await shoot(popup, "9-browse");
    await popup.keyboard.press("ArrowLeft");
    await popup.waitForSelector("#children[data-folder=''] li", { timeout: kWait });
    equal("the left arrow walks back out, onto the folder left",
          await popup.locator("#children li[aria-selected=true] .name").innerText(), "Nature");
    await popup.keyboard.press("Alt+2");
    await popup.fill("#query", "natur");
    await popup.waitForSelector("#results[data-query=natur] li", { timeout: kWait });
    equal("a search finds folders too, with their place",
          (await popup.locator("#results li").allInnerTexts()).map((s) => s.split("\n")), [["Nature", "in Top level"]]);
    await popup.keyboard.press("Enter");
    await popup.waitForSelector(`#children[data-folder='${nature.id}'] li`, { timeout: kWait });
    equal("Enter on a folder found opens it in Browse",
          [await popup.getAttribute("body", "data-view"), await popup.locator("#crumbs button").allInnerTexts(), await names()],
          ["browse", ["Top level", "Nature"], ["Birds"]]);
    await popup.close();

    // --- A host error: shown once, in plain words, with the form kept.
    const hawk = await openPage("/hawk");
    const second = await openPopup(hawk.tabId);
    await second.focus("#folder");
    await second.keyboard.type("birds");
    await second.waitForSelector("#folder-list li:has-text('Birds')", { timeout: kWait });
    await second.keyboard.press("Enter");
    await call("remove-folder", { id: birds.id });
    await second.focus("#description");
    await second.keyboard.type("Seen twice");
    await second.keyboard.press("Enter");
    await second.waitForSelector("#banner:not([hidden])", { timeout: kWait });
    await second.keyboard.press("Enter");
    await second.waitForFunction(() => document.querySelector("#status").textContent === "", null, { timeout: kWait });
    equal("a refused save is explained once, in plain words, and the form is kept",
          [await second.locator(".banner:visible").count(), await text(second, "#banner-title"),
           await text(second, "#banner-text"), await second.locator("#banner-command").isVisible(),
           await second.inputValue("#folder"), await second.inputValue("#description")],
          [1, "Sorvane refused", "That folder no longer exists; it was removed elsewhere. Pick another one.", false,
           "Nature › Birds", "Seen twice"]);
    equal("nothing was stored", (await stored(hawk.url)).length, 0);
    await shoot(second, "10-refused");
    await second.focus("#folder");
    await second.keyboard.type("top");
    await second.keyboard.press("Enter");
    await second.keyboard.press("Enter");
    await second.waitForSelector("body[data-mode=saved]", { timeout: kWait });
    check("the next save succeeds and clears the error", await second.locator("#banner").isHidden());
    equal("the kept form is what is stored", summary((await stored(hawk.url))[0]), ["Hawk watching", null, [], "Seen twice"]);

    // --- Remove, then the shortcut's save into the last-used folder.
    await waitBadge(hawk.tabId, "★");
    await second.click("#saved-remove");
    await second.keyboard.press("Enter");
    await second.waitForSelector("body[data-mode=new]", { timeout: kWait });
    equal("remove takes the bookmark away and keeps it in the form",
          [(await stored(hawk.url)).length, await second.inputValue("#name"), await text(second, "#status")],
          [0, "Hawk watching", "Removed from Top level. Enter saves it again."]);
    equal("the toolbar icon no longer marks the page", await waitBadge(hawk.tabId, ""), "");
    await second.close();

    await hawk.page.bringToFront();
    const quick = await worker.evaluate(() => self.saveActiveTab());
    const again = await worker.evaluate(() => self.saveActiveTab());
    equal("the save shortcut saves the page once, into the last-used folder",
          [quick.already, quick.book?.url, quick.book?.parentId, again.already, (await stored(hawk.url)).length],
          [false, hawk.url, null, true, 1]);

    // --- Removed elsewhere after the icon was marked: the popup shows the
    // icon's answer at once, then the host's, and the icon catches up.
    await call("remove-book", { id: quick.book.id });
    const stale = await context.newPage();
    await stale.addInitScript(() => {
      window.modes = [];
      new MutationObserver(() => {
        const mode = document.body?.dataset.mode;
        if (mode && mode !== window.modes.at(-1)) window.modes.push(mode);
      }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-mode"] });
    });
    await stale.goto(`${origin}popup.html?tab=${hawk.tabId}`);
    await stale.waitForSelector("body[data-ready=true]", { timeout: kWait });
    equal("a page marked saved but removed elsewhere shows as saved, then as new, ready to save again",
          [await stale.evaluate(() => window.modes), await stale.inputValue("#name"),
           await stale.evaluate(() => document.activeElement.id)],
          [["new", "saved", "new"], "Hawk watching", "name"]);
    equal("the toolbar icon catches up", await waitBadge(hawk.tabId, ""), "");
    await stale.close();

    // --- The host not installed: the command to run, and nothing lost.
    fs.renameSync(manifestPath, `${manifestPath}.away`);
    const falcon = await openPage("/falcon");
    let third = await openPopup(falcon.tabId);
    await third.waitForSelector("#banner:not([hidden])", { timeout: kWait });
    equal("without the host's manifest the popup names the command to run",
          [await text(third, "#banner-title"), await text(third, "#banner-command-text")],
          ["Host not installed", "sorvane manifest install chromium"]);
    await shoot(third, "11-host-not-installed");
    await third.focus("#tag-input");
    await third.keyboard.type("raptors");
    await third.keyboard.press("Enter");
    await third.keyboard.press("Enter");
    await third.waitForFunction(() => document.querySelector("#status").textContent === "", null, { timeout: kWait });
    equal("saving without a host shows the same one banner", await third.locator(".banner:visible").count(), 1);
    await third.close();
    third = await openPopup(falcon.tabId);
    equal("reopened, the popup still has what was typed",
          [await third.inputValue("#name"), await third.locator("#tag-chips .chip").allInnerTexts()],
          ["Falcon & friends <live>", ["raptors"]]);
    fs.renameSync(`${manifestPath}.away`, manifestPath);
    await third.focus("#name");
    await third.keyboard.press("Enter");
    await third.waitForSelector("body[data-mode=saved]", { timeout: kWait });
    equal("once the host is back, Enter saves what was typed",
          summary((await stored(falcon.url))[0]), ["Falcon & friends <live>", null, ["raptors"], null]);
    check("and the banner is gone", await third.locator("#banner").isHidden());
    await third.close();

    equal("the popup raised no script errors", pageErrors, []);
  } finally {
    if (fs.existsSync(`${manifestPath}.away`)) fs.renameSync(`${manifestPath}.away`, manifestPath);
    server.close();
    console.log(`# popup checks in ${Date.now() - started} ms; screenshots in ${shots}`);
  }
}
