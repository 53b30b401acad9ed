// Text from the network: a page's title and description decoded from its
// character set and read with a real HTML5 parser, and every text made
// clean before it goes anywhere.

#include <gumbo.h>
#ifndef _WIN32
#include <iconv.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "net/http.hpp"

namespace sorvane::net {

std::string LowerASCII(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return LowerASCII(a) == LowerASCII(b); }

// The length of the UTF-8 sequence at `at`, 0 when it is not one (overlong
// forms, surrogates and code points past U+10FFFF included); `cp` receives
// the code point.
size_t utf8Sequence(std::string_view text, size_t at, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  size_t length = 0;
  if (first < 0x80) {
    cp = first;
    return 1;
  }
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    cp = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    cp = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    cp = first & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(at + i) & 0x3Fu);
  }
  if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return length;
}

bool validUTF8(std::string_view text) {
  char32_t cp = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8Sequence(text, at, cp);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// Characters that must not reach a terminal or a one-line field: C0 and C1
// controls, DEL, and the controls that reorder text.
bool dropped(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool space(char32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == '\v'; }

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string charsetOf(std::string_view content_type) {
  const std::string text = LowerASCII(content_type);
  const size_t at = text.find("charset=");
  if (at == std::string::npos) return {};
  size_t begin = at + 8;
  while (begin < text.size() && (text[begin] == '"' || text[begin] == '\'' || text[begin] == ' ')) ++begin;
  size_t end = begin;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-' ||
                               text[end] == '_' || text[end] == ':' || text[end] == '.')) {
    ++end;
  }
  return text.substr(begin, end - begin);
}

// The charset a document declares in its first kilobytes: <meta charset=...>
// or <meta http-equiv="Content-Type" content="...; charset=...">; both
// contain "charset=" within a meta tag.
std::string declaredCharset(std::string_view body) {
  const std::string head = LowerASCII(body.substr(0, 4096));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    const size_t end = head.find('>', at);
    if (end == std::string::npos) break;
    std::string found = charsetOf(std::string_view(head).substr(at, end - at));
    if (!found.empty()) return found;
  }
  return {};
}

// `text` converted from `charset` to UTF-8; a byte that does not convert
// becomes U+FFFD. Empty optional when the charset is unknown.
std::optional<std::string> toUTF8(std::string_view text, const std::string& charset) {
#ifdef _WIN32
  // The Windows build has no HTTP library, so no page reaches here; its C
  // library has no iconv. The bytes stay as they are and CleanText turns
  // what is not UTF-8 into U+FFFD.
  (void)text;
  (void)charset;
  return std::nullopt;
#else
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // (iconv_t)-1 is how iconv_open says it does not know the charset.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT(performance-no-int-to-ptr)
  std::string out;
  std::string buffer(4096, '\0');
  // iconv takes a non-const input pointer but does not write through it.
  char* in = const_cast<char*>(text.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  size_t in_left = text.size();
  while (in_left > 0) {
    char* to = buffer.data();
    size_t to_left = buffer.size();
    const size_t converted = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer.data(), buffer.size() - to_left);
    if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or cut-off sequence: one byte is skipped.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
#endif
}

// The document as UTF-8 text.
std::string decode(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return std::string(body.substr(3));
  std::string charset;
  if (body.starts_with("\xFF\xFE")) {
    charset = "utf-16le";
  } else if (body.starts_with("\xFE\xFF")) {
    charset = "utf-16be";
  } else {
    charset = charsetOf(content_type);
    if (charset.empty()) charset = declaredCharset(body);
  }
  if (charset == "utf-8" || charset == "utf8" || (charset.empty() && validUTF8(body))) return std::string(body);
  // Pages that name Latin-1 mean Windows-1252, as browsers read them, and so
  // do most pages that name nothing and are not UTF-8.
  if (charset.empty() || charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") {
    charset = "windows-1252";
  }
  if (auto converted = toUTF8(body, charset)) return *converted;
  return std::string(body);
}

// The text below `node`, tags left out.
std::string textOf(const GumboNode* node) {
  std::string text;
  std::vector<const GumboNode*> pending{node};
  while (!pending.empty()) {
    const GumboNode* at = pending.back();
    pending.pop_back();
    if (at->type == GUMBO_NODE_TEXT || at->type == GUMBO_NODE_WHITESPACE || at->type == GUMBO_NODE_CDATA) {
      text += at->v.text.text;
    } else if (at->type == GUMBO_NODE_ELEMENT) {
      const GumboVector& children = at->v.element.children;
      for (unsigned i = children.length; i > 0; --i)
        pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
  return text;
}

const char* attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

constexpr size_t kTitleBytes = 2048;
constexpr size_t kDescriptionBytes = 4096;

}  // namespace

std::string CleanText(std::string_view text, size_t max_bytes) {
  std::string out;
  bool pending_space = false;
  char32_t cp = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8Sequence(text, at, cp);
    std::string_view piece = n == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(at, n);
    at += n == 0 ? 1 : n;
    if (n != 0 && space(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (n != 0 && dropped(cp)) continue;
    const size_t needed = piece.size() + (pending_space ? 1 : 0);
    if (out.size() + needed > max_bytes) break;
    if (pending_space) out += ' ';
    pending_space = false;
    out += piece;
  }
  return out;
}

PageInfo ReadPageInfo(std::string_view body, std::string_view content_type) {
  const std::string text = decode(body, content_type);
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> doc(
      gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()),
      [](GumboOutput* out) { gumbo_destroy_output(&kGumboDefaultOptions, out); });
  std::string title, og_title, description, og_description;
  std::vector<const GumboNode*> pending{doc->root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    const GumboTag tag = node->v.element.tag;
    // An <svg> holds <title>s of its own, which name pictures.
    if (tag == GUMBO_TAG_SVG) continue;
    if (tag == GUMBO_TAG_TITLE && title.empty()) {
      title = CleanText(textOf(node), kTitleBytes);
      continue;
    }
    if (tag == GUMBO_TAG_META) {
      const char* content = attribute(node, "content");
      const char* name = attribute(node, "name");
      const char* property = attribute(node, "property");
      if (content != nullptr) {
        const auto is = [&](const char* key) {
          return (name != nullptr && equalsIgnoringCase(name, key)) ||
                 (property != nullptr && equalsIgnoringCase(property, key));
        };
        if (is("og:title") && og_title.empty()) og_title = CleanText(content, kTitleBytes);
        if (is("description") && description.empty()) description = CleanText(content, kDescriptionBytes);
        if (is("og:description") && og_description.empty()) og_description = CleanText(content, kDescriptionBytes);
      }
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i)
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
  return PageInfo{title.empty() ? og_title : title, description.empty() ? og_description : description};
}

std::string_view UserAgent() { return "sorvane/" SORVANE_VERSION; }

bool Checkable(std::string_view url) {
  const auto starts = [url](std::string_view scheme) { return LowerASCII(url.substr(0, scheme.size())) == scheme; };
  return starts("http://") || starts("https://");
}

}  // namespace sorvane::net
