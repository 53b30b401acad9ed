// The browser's extension API: Firefox's `browser`, else Chromium's `chrome`.
// Both return promises in Manifest V3, so the rest of the extension is
// written once against whichever is here.
export const ext = globalThis.browser ?? globalThis.chrome;

// The word `sorvane manifest install` takes for the browser we run in. Other
// Chromium-based browsers read Chromium's manifest folder only when they are
// Chromium itself, so everything that is not Google Chrome gets "chromium".
export function browserFamily() {
  if (/\bFirefox\//.test(navigator.userAgent)) return "firefox";
  const brands = navigator.userAgentData?.brands ?? [];
  if (brands.some((b) => b.brand === "Google Chrome")) return "chrome";
  return "chromium";
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
