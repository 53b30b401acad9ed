// The popup's first question, asked before anything else loads: which tab
// is open and whether its page is saved. A classic script with nothing to
// import runs as soon as it arrives, while the modules are still being
// fetched; the host's answer takes the longest of anything the popup waits
// for. popup/opening.js takes the answers over and reads the reply as every
// other (lib/host.js). Nothing here touches the document.
(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  // The active tab of the window, or the tab named by "?tab=<id>" when the
  // popup is opened as a page of its own (as the tests do).
  // Firefox refuses a bad tab ID at once, not through the promise: the
  // async function makes both a rejection.
  const named = new URLSearchParams(location.search).get("tab");
  const tab = (async () => {
    if (named !== null) return ext.tabs.get(Number(named));
    const [active] = await ext.tabs.query({ active: true, currentWindow: true });
    return active;
  })();
  // Only the pages a bookmark can hold are asked about: "find-url" of the
  // host named "sorvane", as lib/host.js sends it.
  const reply = tab.then((active) => {
    const url = active?.url ?? "";
    if (!/^(https?|file|ftp):/i.test(url)) return null;
    return { url, sent: ext.runtime.sendNativeMessage("sorvane", { kind: "find-url", payload: JSON.stringify({ url }) }) };
  });
  // A failure is the reader's to report; none goes unhandled meanwhile.
  reply.then((asked) => asked?.sent.catch(() => {}), () => {});
  globalThis.sorvaneFirst = { tab, reply };
})();
