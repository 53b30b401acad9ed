#include "term/key_decoder.hpp"

#include <termkey.h>

#include <optional>
#include <string>
#include <utility>

namespace sorvane::term {
namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// How many bytes at the end of `bytes` could be the beginning of `marker`:
// they wait for the next read before anything is decided about them.
std::size_t partialMarker(std::string_view bytes, std::string_view marker) {
  for (std::size_t n = std::min(bytes.size(), marker.size() - 1); n > 0; --n) {
    if (bytes.substr(bytes.size() - n) == marker.substr(0, n)) return n;
  }
  return 0;
}

// Pasted text as a one-line text input can take it: C0 and C1 control
// characters and DEL left out, so that nothing pasted can act on the terminal
// or on a key map; tabs and line breaks ("\r\n", "\n" or "\r") become
// one space each, so that pasted lines do not run into each other.
std::string pastedText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    // CR LF is one line break; other controls but tab and line breaks go.
    const bool crlf = byte == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n';
    const bool blank = byte == '\t' || byte == '\n' || byte == '\r';
    if (crlf || (!blank && (byte < 0x20 || byte == 0x7f))) continue;
    if (blank) {
      text += ' ';
    } else if (byte == 0xc2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(raw[i + 1]) <= 0x9f) {
      ++i;
    } else {
      text += raw[i];
    }
  }
  return text;
}

std::optional<std::string_view> symName(TermKeySym sym) {
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
      return "backspace";
    case TERMKEY_SYM_TAB:
      return "tab";
    case TERMKEY_SYM_ENTER:
      return "enter";
    case TERMKEY_SYM_ESCAPE:
      return "esc";
    case TERMKEY_SYM_SPACE:
      return "space";
    case TERMKEY_SYM_DEL:
      return "backspace";
    case TERMKEY_SYM_UP:
      return "up";
    case TERMKEY_SYM_DOWN:
      return "down";
    case TERMKEY_SYM_LEFT:
      return "left";
    case TERMKEY_SYM_RIGHT:
      return "right";
    case TERMKEY_SYM_INSERT:
      return "insert";
    case TERMKEY_SYM_DELETE:
      return "delete";
    case TERMKEY_SYM_PAGEUP:
      return "pgup";
    case TERMKEY_SYM_PAGEDOWN:
      return "pgdown";
    // Terminals send the same sequences for Home/End and for Find/Select.
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      return "home";
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return "end";
    default:
      return std::nullopt;
  }
}

std::string modifierPrefix(int modifiers) {
  std::string prefix;
  if ((modifiers & TERMKEY_KEYMOD_CTRL) != 0) prefix += "ctrl+";
  if ((modifiers & TERMKEY_KEYMOD_ALT) != 0) prefix += "alt+";
  if ((modifiers & TERMKEY_KEYMOD_SHIFT) != 0) prefix += "shift+";
  return prefix;
}

std::optional<KeyMsg> toKeyMsg(const TermKeyKey& key) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: {
      const std::string text = key.utf8;
      // 0x08 is what some terminals send for the backspace key (most send
      // DEL); no key map binds ctrl+h, so both count as "backspace".
      if (key.modifiers == TERMKEY_KEYMOD_CTRL && key.code.codepoint == 'h') return KeyMsg{"backspace", "", false};
      if (key.modifiers == 0) return KeyMsg{text, text, false};
      return KeyMsg{modifierPrefix(key.modifiers) + (text == " " ? "space" : text), "", false};
    }
    case TERMKEY_TYPE_KEYSYM: {
      const auto name = symName(key.code.sym);
      if (!name) return std::nullopt;
      return KeyMsg{modifierPrefix(key.modifiers) + std::string(*name), "", false};
    }
    case TERMKEY_TYPE_FUNCTION:
      return KeyMsg{modifierPrefix(key.modifiers) + "f" + std::to_string(key.code.number), "", false};
    default:
      // Mouse reports, answers to queries and sequences nobody asked for.
      return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Free::operator()(TermKey* tk) const { termkey_destroy(tk); }

errors::Result<KeyDecoder> KeyDecoder::New(const std::string& term) {
  // Abstract mode: the library only parses the bytes it is given and never
  // touches the terminal's modes or writes to it; the loop owns the terminal.
  TermKey* tk = termkey_new_abstract(term.c_str(), TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP);
  if (tk == nullptr) return errors::Fail(errors::Error::New("cannot set up the key decoder"));
  termkey_set_canonflags(tk, termkey_get_canonflags(tk) | TERMKEY_CANON_DELBS);
  return KeyDecoder(tk);
}

std::vector<KeyMsg> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<KeyMsg> keys;
  held_.append(bytes);
  for (;;) {
    if (in_paste_) {
      const std::size_t end = held_.find(kPasteEnd);
      if (end == std::string::npos) {
        const std::size_t keep = partialMarker(held_, kPasteEnd);
        paste_.append(held_, 0, held_.size() - keep);
        held_.erase(0, held_.size() - keep);
        return keys;
      }
      paste_.append(held_, 0, end);
      held_.erase(0, end + kPasteEnd.size());
      endPaste(keys);
      continue;
    }
    const std::size_t start = held_.find(kPasteStart);
    if (start != std::string::npos) {
      // What came before the paste is complete as it is.
      push(std::string_view(held_).substr(0, start), keys);
      drain(Take::kAll, keys);
      held_.erase(0, start + kPasteStart.size());
      in_paste_ = true;
      continue;
    }
    // A paste's start marker split between two reads must not reach the key
    // library, which would make keys of its pieces.
    const std::size_t keep = partialMarker(held_, kPasteStart);
    push(std::string_view(held_).substr(0, held_.size() - keep), keys);
    held_.erase(0, held_.size() - keep);
    return keys;
  }
}

bool KeyDecoder::Pending() const { return !in_paste_ && (partial_ || !held_.empty()); }

std::vector<KeyMsg> KeyDecoder::Flush() {
  std::vector<KeyMsg> keys;
  if (in_paste_) return keys;
  push(held_, keys);
  held_.clear();
  drain(Take::kAll, keys);
  return keys;
}

void KeyDecoder::push(std::string_view bytes, std::vector<KeyMsg>& keys) {
  while (!bytes.empty()) {
    std::size_t taken = termkey_push_bytes(tk_.get(), bytes.data(), bytes.size());
    if (taken == 0 || taken == static_cast<std::size_t>(-1)) {
      // The library's buffer is full of one unfinished sequence: take it as
      // it is to make room; if even that frees nothing, drop the bytes.
      if (drain(Take::kAll, keys) == 0) return;
      continue;
    }
    bytes.remove_prefix(taken);
    drain(Take::kComplete, keys);
  }
}

int KeyDecoder::drain(Take take, std::vector<KeyMsg>& keys) {
  for (int taken = 0;; ++taken) {
    TermKeyKey key{};
    const TermKeyResult result =
        take == Take::kAll ? termkey_getkey_force(tk_.get(), &key) : termkey_getkey(tk_.get(), &key);
    if (result != TERMKEY_RES_KEY) {
      partial_ = result == TERMKEY_RES_AGAIN;
      return taken;
    }
    if (auto msg = toKeyMsg(key)) keys.push_back(std::move(*msg));
  }
}

void KeyDecoder::endPaste(std::vector<KeyMsg>& keys) {
  std::string text = pastedText(paste_);
  paste_.clear();
  in_paste_ = false;
  if (!text.empty()) keys.push_back(KeyMsg{"paste", std::move(text), true});
}

}  // namespace sorvane::term
