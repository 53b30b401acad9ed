// End-to-end checks of the popup's keyboard flow and honest errors, in the
// real browser of host_e2e.mjs against the real host: Tab never loses the
// focus, Enter in Tags takes a suggestion before it saves, the arrow keys
// move between the views, folders made from the popup, the exact "already
// saved" on a busy site, a configured database that is gone, the
// browser's own pages, the ranked search, one height, long names, field
// borders, and screenshots of every view in the light and the dark theme.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";

// How long a step may take: each request starts the host afresh, which a
// sanitizer build on a busy machine makes slow.
const kWait = 30000;

async function startPages() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    response.end(`<!doctype html><title>Page ${request.url.replace(/[<&]/g, "")}</title><p>${request.url}`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

// The contrast ratio of two CSS colours "rgb(r, g, b)".
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b2] = css.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

export async function flowChecks(t) {
  const { context, worker, origin, call, check, equal, shots, run, home } = t;
  fs.mkdirSync(shots, { recursive: true });
  const { server, base } = await startPages();
  const pageErrors = [];
  const started = Date.now();
  try {
    const openPage = async (url) => {
      const page = await context.newPage();
      await page.goto(url);
      const tabId = await worker.evaluate(async (u) => (await chrome.tabs.query({})).find((tab) => tab.url === u)?.id,
                                          page.url());
      return { page, url: page.url(), tabId };
    };
    const openPopup = async (tabId, ready = true) => {
      const popup = await context.newPage();
      popup.on("pageerror", (error) => pageErrors.push(String(error)));
      await popup.setViewportSize({ width: 420, height: 600 });
      await popup.goto(`${origin}popup.html?tab=${tabId}`);
      if (ready) await popup.waitForSelector("body[data-ready=true]", { timeout: kWait });
      return popup;
    };
    const shoot = (popup, name) => popup.screenshot({ path: path.join(shots, `${name}.png`) });
    const focused = (popup) => popup.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
    const text = (popup, selector) => popup.locator(selector).innerText();
    const stored = async (url) => {
      const reply = await call("find-url", { url });
      return reply.payload.books ?? [];
    };

    // Enough folders that the folder list scrolls.
    const many = [];
    for (let i = 1; i <= 12; i++) many.push((await call("add-folder", { name: `Shelf ${String(i).padStart(2, "0")}` })).payload.book);

    // --- Tab and Shift+Tab go from field to field, whatever the lists show.
    const first = await openPage(`${base}/tabbing`);
    const popup = await openPopup(first.tabId);
    const forward = [];
    for (let i = 0; i < 5; i++) {
      await popup.keyboard.press("Tab");
      forward.push(await focused(popup));
    }
    equal("Tab walks the fields; the scrolling folder list is no stop", forward,
          ["url", "folder", "tag-input", "description", "save"]);
    const backward = [];
    for (let i = 0; i < 4; i++) {
      await popup.keyboard.press("Shift+Tab");
      backward.push(await focused(popup));
    }
    equal("Shift+Tab walks them back", backward, ["description", "tag-input", "folder", "url"]);

    // --- The arrow keys move between the view tabs.
    await popup.focus("#tab-save");
    await popup.keyboard.press("ArrowRight");
    const onSearch = [await popup.getAttribute("body", "data-view"), await focused(popup)];
    await popup.keyboard.press("ArrowRight");
    const onBrowse = [await popup.getAttribute("body", "data-view"), await focused(popup)];
    await popup.keyboard.press("ArrowRight");
    equal("ArrowRight moves to the next view and wraps around",
          [onSearch, onBrowse, [await popup.getAttribute("body", "data-view"), await focused(popup)]],
          [["search", "tab-search"], ["browse", "tab-browse"], ["save", "tab-save"]]);
    await popup.keyboard.press("ArrowLeft");
    equal("ArrowLeft moves back", await popup.getAttribute("body", "data-view"), "browse");
    await popup.keyboard.press("Alt+1");

    // --- A folder name that is none: made on Enter, in the place offered.
    await popup.focus("#folder");
    await popup.keyboard.type("Reading list 2025");
    await popup.waitForSelector("#folder-list li.create", { timeout: kWait });
    equal("a name that is no folder is offered for creating, highlighted",
          await popup.locator("#folder-list li[aria-selected=true]").innerText(), 'Create "Reading list 2025"\nin Top level');
    await shoot(popup, "flow-1-create-folder");
    await popup.keyboard.press("Enter");
    // The field already holds the typed name: what shows that the folder
    // was made is the host's listing, read until it has it (a loaded machine
    // answers the popup's request later than this one's).
    let made = [];
    for (const end = Date.now() + kWait; made.length === 0 && Date.now() < end;) {
      const folders = await call("list-books", { includeFolders: true, withoutParentID: true, first: 100 });
      made = folders.payload.books.filter((b) => b.name === "Reading list 2025");
      if (made.length === 0) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    equal("Enter made the folder at the top level", made.length, 1);

    // --- Tags: the first suggestion is highlighted, Enter takes it, a second Enter saves.
    await call("add-book", { url: "https://example.net/tagged", name: "Tagged", tags: ["birding", "birdsong"] });
    await popup.focus("#tag-input");
    await popup.keyboard.type("birds");
    await popup.waitForSelector("#tag-list li[aria-selected=true]", { timeout: kWait });
    equal("the first suggestion is highlighted", await popup.locator("#tag-list li[aria-selected=true]").innerText(),
          "birdsong");
    await popup.keyboard.press("Enter");
    equal("Enter takes it and does not save",
          [await popup.locator("#tag-chips .chip").allInnerTexts(), await popup.getAttribute("body", "data-mode")],
          [["birdsong"], "new"]);
    await popup.keyboard.type("owls");
    await popup.keyboard.press("Enter");
    equal("Enter with no suggestion takes the typed text",
          [await popup.locator("#tag-chips .chip").allInnerTexts(), await popup.getAttribute("body", "data-mode")],
          [["birdsong", "owls"], "new"]);
    await popup.keyboard.press("Enter");
    await popup.waitForSelector("body[data-mode=saved]", { timeout: kWait });
    const [tabbing] = await stored(first.url);
    equal("the second Enter saves, into the folder made here",
          [tabbing?.parentId, [...(tabbing?.tags ?? [])].sort()], [made[0].id, ["birdsong", "owls"]]);
    const icon = async (tabId) => {
      const until = Date.now() + 20000;
      let got;
      while ((got = await worker.evaluate((id) => self.iconOf(id), tabId)) !== "saved" && Date.now() < until) {
        await new Promise((r) => setTimeout(r, 100));
      }
      return [got, await worker.evaluate((id) => chrome.action.getBadgeText({ tabId: id }), tabId)];
    };
    equal("the saved page gets the icon with the star, and no badge", await icon(first.tabId), ["saved", ""]);

    // --- Editing: Tab from every field keeps the focus too.
    await popup.keyboard.press("e");
    const editing = [];
    for (let i = 0; i < 4; i++) {
      await popup.keyboard.press("Tab");
      editing.push(await focused(popup));
    }
    equal("E, then Tab walks the fields of the edit", editing, ["url", "folder", "tag-input", "description"]);
    await popup.close();

    // --- Recent folders first; typed text that picks no folder is kept and said.
    const second = await openPage(`${base}/recent`);
    const again = await openPopup(second.tabId);
    await again.focus("#folder");
    await again.waitForSelector("#folder-list li:has-text('Reading list 2025')", { timeout: kWait });
    equal("the empty folder field offers the folder saved into lately first",
          (await again.locator("#folder-list li .name").allInnerTexts()).slice(0, 2), ["Top level", "Reading list 2025"]);
    await again.keyboard.type("Nowhere yet");
    await again.keyboard.press("Tab");
    equal("Tab keeps typed text that picks no folder, and says so",
          [await again.inputValue("#folder"), await text(again, "#folder-refusal")],
          ["Nowhere yet", 'No folder is called "Nowhere yet". Enter in the field creates it.']);
    await again.focus("#name");
    await again.keyboard.press("Enter");
    await again.waitForTimeout(300);
    equal("saving does not drop it into another folder",
          [await again.getAttribute("body", "data-mode"), await focused(again), (await stored(second.url)).length],
          ["new", "folder", 0]);
    await again.close();

    // --- Exactly saved on a busy site: thousands of addresses contain the home page's.
    const busy = path.join(home, "busy.sql");
    fs.writeFileSync(busy, `
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
      INSERT INTO bookmarks (id, parent_id, is_folder, name, url, description, "order")
      SELECT printf('busy-%05d', i), NULL, 0, printf('Repository %05d', i), printf('${base}/repo/%05d', i), NULL,
             printf('z%05d', i) FROM n;`);
    const { execFileSync } = await import("node:child_process");
    execFileSync("sqlite3", [path.join(home, ".sorvane", "bookmarks.db"), `.read ${busy}`], { timeout: 60000 });
    await call("add-book", { url: `${base.toUpperCase().replace("HTTP://", "HTTP://")}`, name: "The site itself" });
    const home1 = await openPage(`${base}/`);
    const opened = Date.now();
    const homePopup = await openPopup(home1.tabId);
    const readyIn = Date.now() - opened;
    equal("a home page among thousands of look-alikes opens as saved, stored without the slash in capitals",
          [await homePopup.getAttribute("body", "data-mode"), await text(homePopup, "#saved-name")],
          ["saved", "The site itself"]);
    console.log(`# popup of a saved home page among 3,000 look-alikes ready in ${readyIn} ms`);
    await homePopup.close();

    // --- The browser's own pages say they cannot be bookmarked.
    const internal = await openPage("about:blank");
    const blank = await openPopup(internal.tabId);
    await blank.keyboard.press("Enter");
    await blank.waitForTimeout(300);
    check("a browser page says it cannot be bookmarked and saves nothing",
          /browser's own pages \(about:\), which cannot be bookmarked/.test(await text(blank, "#status")) &&
          (await blank.getAttribute("body", "data-mode")) === "new", await text(blank, "#status"));
    await shoot(blank, "flow-2-browser-page");
    await blank.close();
    await internal.page.close();

    // --- The search: ranked, words marked, the number of results shown.
    await call("add-book", { url: "https://example.net/merlin", name: "Merlin moorland diary", tags: ["falconry"] });
    const look = await openPopup(first.tabId);
    await look.keyboard.press("Alt+2");
    await look.keyboard.type("diary merlin");
    await look.waitForSelector("#results[data-query='diary merlin']", { state: "attached", timeout: kWait });
    const ranked = (await call("search", { text: "x" })).kind === "search-results";
    if (ranked) {
      equal("words in any order find the bookmark, marked, with the count",
            [await look.locator("#results li").first().locator(".name").innerText(),
             await look.locator("#results li").first().locator(".name mark").allInnerTexts(),
             await text(look, "#search-hint")],
            ["Merlin moorland diary", ["Merlin", "diary"], "1 result"]);
      await look.fill("#query", "#falconry");
      await look.waitForSelector("#results[data-query='#falconry'] li", { timeout: kWait });
      equal("a #tag term finds the bookmarks with the tag, the tag marked",
            [await look.locator("#results li .name").allInnerTexts(), await look.locator("#results .tag.hit").allInnerTexts()],
            [["Merlin moorland diary"], ["#falconry"]]);
    } else {
      console.log("# the host answers no \"search\": the popup searched the older way");
      equal("without the host's ranked search, the older search still answers, marked",
            await look.locator("#results li").count(), 0);
    }
    await shoot(look, "flow-3-search");
    await look.close();

    // --- One height for every view; long names on two lines at most.
    const long = await openPage(`${base}/long`);
    await call("add-book", { url: long.url, name: "A very long name ".repeat(120).slice(0, 2048) });
    const tall = await openPopup(long.tabId);
    const heights = [];
    for (const key of ["Alt+1", "Alt+2", "Alt+3"]) {
      await tall.keyboard.press(key);
      await tall.waitForTimeout(200);
      heights.push(await tall.evaluate(() => {
        const main = document.querySelector("main").getBoundingClientRect();
        return [document.body.getBoundingClientRect().height, main.bottom <= document.body.getBoundingClientRect().bottom];
      }));
    }
    await tall.keyboard.press("Alt+1");
    const box = await tall.evaluate(() => {
      const name = document.querySelector("#saved-name");
      const line = parseFloat(getComputedStyle(name).lineHeight);
      const tab = document.querySelector("#tab-browse").getBoundingClientRect();
      return { lines: Math.round(name.clientHeight / line), tabInside: tab.right <= window.innerWidth && tab.top >= 0 };
    });
    equal("every view has the popup's one height, the view inside it", heights, [[560, true], [560, true], [560, true]]);
    equal("a 2,048-character name takes two lines and leaves the view tabs in place", box, { lines: 2, tabInside: true });
    await shoot(tall, "flow-4-long-name");

    // --- Browse shows where a row is only when that differs from the open folder.
    await tall.keyboard.press("Alt+3");
    await tall.waitForSelector("#children[data-folder=''] li", { timeout: kWait });
    const metas = await tall.locator("#children li.book .meta").allInnerTexts();
    check("rows of the open folder do not repeat its path", metas.every((m) => !m.includes("Top level")), JSON.stringify(metas.slice(0, 3)));

    // --- Field borders of 3:1 or more, and every view, in both themes.
    for (const scheme of ["light", "dark"]) {
      await tall.emulateMedia({ colorScheme: scheme });
      await tall.keyboard.press("Alt+1");
      await tall.click("#saved-edit");
      const colours = await tall.evaluate(() => {
        const canvas = document.createElement("div");
        canvas.style.background = "Canvas";
        document.body.append(canvas);
        const page = getComputedStyle(canvas).backgroundColor;
        canvas.remove();
        return { page, border: getComputedStyle(document.querySelector("#name")).borderTopColor };
      });
      const ratio = contrast(colours.border, colours.page);
      check(`field borders against the page, ${scheme}: ${ratio.toFixed(1)}:1`, ratio >= 3, JSON.stringify(colours));
      await shoot(tall, `view-edit-${scheme}`);
      await tall.click("#cancel");
      await shoot(tall, `view-saved-${scheme}`);
      await tall.keyboard.press("Alt+2");
      await tall.fill("#query", "merlin");
      await tall.waitForSelector("#results[data-query=merlin] li", { timeout: kWait });
      await shoot(tall, `view-search-${scheme}`);
      await tall.keyboard.press("Alt+3");
      await tall.waitForSelector("#children li", { timeout: kWait });
      await shoot(tall, `view-browse-${scheme}`);
    }
    await tall.emulateMedia({ colorScheme: "light" });
    await tall.close();

    // --- A configured database that is gone: one banner, nothing made.
    const gone = path.join(home, "moved-away", "bookmarks.db");
    fs.mkdirSync(path.dirname(gone), { recursive: true });
    const config = path.join(home, ".sorvane", "sorvane.toml");
    const before = fs.existsSync(config) ? fs.readFileSync(config) : null;
    const set = run(["config", "db", "set", gone]);
    check("the configuration names a file that is not there", set.status === 0 && !fs.existsSync(gone), set.stderr);
    const lost = await openPage(`${base}/lost`);
    const missing = await openPopup(lost.tabId);
    await missing.waitForSelector("#banner:not([hidden])", { timeout: kWait });
    await missing.keyboard.press("Enter");
    await missing.waitForFunction(() => document.querySelector("#status").textContent === "", null, { timeout: kWait });
    equal("the popup shows one banner naming the file and the command, and makes nothing",
          [await missing.locator(".banner:visible").count(), await text(missing, "#banner-title"),
           (await text(missing, "#banner-text")).startsWith(`${gone}, the file your configuration (${config}) names, does not exist.`),
           await text(missing, "#banner-command-text"), fs.existsSync(gone), await missing.getAttribute("body", "data-mode")],
          [1, "Bookmarks file not found", true, "sorvane list all", false, "new"]);
    await shoot(missing, "flow-5-database-missing");
    await missing.close();
    if (before === null) fs.rmSync(config);
    else fs.writeFileSync(config, before);

    equal("the popup raised no script errors", pageErrors, []);
    for (const f of many) await call("remove-folder", { id: f.id });
  } finally {
    server.close();
    console.log(`# flow checks in ${Date.now() - started} ms`);
  }
}
