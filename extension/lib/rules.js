// The limits Sorvane puts on what it stores, checked here first so that a
// refusal can be explained beside the field before anything is sent. Lengths
// count bytes of UTF-8, as Sorvane counts them.

export const kMaxTags = 24;
export const kMaxTagBytes = 128;
export const kMaxNameBytes = 2048;
export const kMaxURLBytes = 2048;
export const kMaxDescriptionBytes = 4096;

const encoder = new TextEncoder();
const kTagChar = /[A-Za-z0-9_-]/;

export function byteLength(text) {
  return encoder.encode(text).length;
}

// `text` cut to at most `max` bytes without splitting a character.
export function fitBytes(text, max) {
  if (byteLength(text) <= max) return text;
  let out = "";
  let used = 0;
  for (const ch of text) {
    const size = byteLength(ch);
    if (used + size > max) break;
    out += ch;
    used += size;
  }
  return out;
}

// Why `tag` cannot join `tags` (the bookmark's tags so far), in words for
// the person typing it; "" when it can.
export function tagRefusal(tag, tags) {
  if (tag.length === 0) return "A tag needs at least one character.";
  if (tags.length >= kMaxTags) return `A bookmark carries at most ${kMaxTags} tags.`;
  if (byteLength(tag) > kMaxTagBytes) return `A tag is at most ${kMaxTagBytes} characters long.`;
  for (const ch of tag) {
    if (!kTagChar.test(ch)) {
      const shown = ch === " " ? "a space" : `"${ch}"`;
      return `Tags hold only letters a–z and A–Z, digits, "-" and "_"; ${shown} is not allowed.`;
    }
  }
  if (tags.includes(tag)) return `"${tag}" is already among the tags.`;
  return "";
}

// Why a bookmark with these fields cannot be stored; "" when it can. The
// first problem found is named, with the field it concerns.
export function bookRefusal({ name, url, description }) {
  if (url.length === 0) return { field: "url", text: "The address is empty." };
  if (byteLength(url) > kMaxURLBytes) return { field: "url", text: `The address is longer than ${kMaxURLBytes} bytes.` };
  if (name.length === 0) return { field: "name", text: "The bookmark needs a name." };
  if (byteLength(name) > kMaxNameBytes) return { field: "name", text: `The name is longer than ${kMaxNameBytes} bytes.` };
  if (byteLength(description) > kMaxDescriptionBytes) {
    return { field: "description", text: `The description is longer than ${kMaxDescriptionBytes} bytes.` };
  }
  return null;
}
