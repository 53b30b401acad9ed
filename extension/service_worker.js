// The companion's bridge to the host: every request goes to the native
// application "sorvane" as an envelope {kind, payload}, whose payload is the
// JSON text of the request record. The browser starts the host afresh for
// each request; it answers once and exits.

const HOST = "sorvane";

// Sends `request` ({kind, payload} with payload already a JSON text) and
// resolves to the host's reply envelope. Rejects with the browser's message
// when the host cannot be started or its reply cannot be read.
async function send(request) {
  return chrome.runtime.sendNativeMessage(HOST, request);
}

// Sends `kind` with the payload record `payload` (an object) and resolves to
// the reply with its payload decoded: {kind, payload: object}.
async function call(kind, payload) {
  const reply = await send({ kind, payload: JSON.stringify(payload) });
  return { kind: reply.kind, payload: JSON.parse(reply.payload) };
}

// Other parts of the extension (a popup, an options page) reach the host
// through the service worker.
chrome.runtime.onMessage.addListener((message, _sender, respond) => {
  if (!message || typeof message.kind !== "string") return false;
  send({ kind: message.kind, payload: message.payload ?? "{}" }).then(
    (reply) => respond({ reply }),
    (error) => respond({ error: String(error && error.message ? error.message : error) }),
  );
  return true;  // the answer comes later
});

globalThis.send = send;
globalThis.call = call;
