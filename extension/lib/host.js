// The extension's side of the native-messaging host "sorvane". Every request
// is an envelope {kind, payload} whose payload is the JSON text of the
// request record; the browser starts the host afresh for each one, the host
// answers once and exits.

import { ext, sleep } from "./api.js";

export const HOST = "sorvane";

// Why a request failed. "refused" carries the host's own error text (an
// "error" reply); the others are the browser's reasons for getting no reply.
export const Reason = Object.freeze({
  kNotInstalled: "not-installed",
  kForbidden: "forbidden",
  kNoAnswer: "no-answer",
  kUnreadable: "unreadable",
  kRefused: "refused",
});

export class HostError extends Error {
  constructor(reason, message) {
    super(message);
    this.name = "HostError";
    this.reason = reason;
  }
}

// Sends `request` ({kind, payload} with payload already JSON text) as it is
// and resolves to the host's reply envelope; rejects with the browser's error.
export function send(request) {
  return ext.runtime.sendNativeMessage(HOST, request);
}

// Chromium and Firefox word the same failures differently; both are matched.
const BROWSER_FAILURES = [
  [/native messaging host not found|No such native application/i, Reason.kNotInstalled],
  [/forbidden|not allowed/i, Reason.kForbidden],
  [/host has exited|disconnected port/i, Reason.kNoAnswer],
];

function browserFailure(error) {
  const message = String(error?.message ?? error);
  for (const [pattern, reason] of BROWSER_FAILURES) {
    if (pattern.test(message)) return new HostError(reason, message);
  }
  return new HostError(Reason.kUnreadable, message);
}

async function exchange(kind, payload) {
  let reply;
  try {
    reply = await send({ kind, payload: JSON.stringify(payload) });
  } catch (error) {
    throw browserFailure(error);
  }
  let body;
  try {
    body = JSON.parse(reply?.payload);
  } catch {
    throw new HostError(Reason.kUnreadable, `unreadable reply to ${kind}`);
  }
  if (reply.kind === "error") throw new HostError(Reason.kRefused, String(body?.error ?? ""));
  return body;
}

// SQLite's busy error: another program (the terminal interface, the command
// line, a second request of ours) held the write lock for a moment. A busy
// request was rolled back whole, so sending it again cannot apply it twice.
const BUSY = /database is locked|database is busy/;

// Sends `kind` with the request record `payload` (undefined members are left
// out) and resolves to the reply's payload record. Rejects with a HostError.
export async function call(kind, payload) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await exchange(kind, payload);
    } catch (error) {
      const busy = error.reason === Reason.kRefused && BUSY.test(error.message);
      if (!busy || attempt === 3) throw error;
      await sleep(60 * attempt);
    }
  }
}

// The last sentence of the host's error chain: the reason itself, without
// the steps that wrapped it ("...while adding bookmark: URL too short").
export function refusalCause(error) {
  const text = error?.message ?? "";
  const colon = text.lastIndexOf(": ");
  return colon < 0 ? text : text.slice(colon + 2);
}
