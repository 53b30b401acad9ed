// Bookmark HTML: read with a real HTML5 parser, written the way browsers
// write it.

#include <fmt/format.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sys/utf8.hpp"
#include "transfer/formats.hpp"

namespace sorvane::transfer {

namespace {

using errors::Error;
using errors::Fail;

// --- reading ------------------------------------------------------------------------

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Elements deeper than this are refused before parsing: the parser's work on
// every tag grows with the depth of the open elements, so a file of a few
// hundred KB nested absurdly deep would take minutes. A browser's file
// nests about one counted element per folder.
constexpr int kMaxElementDepth = 3 * kMaxDepth;
// What reading one file may hold, past its text: the entries read so far,
// the parser's tree of the piece of text it is on, and a fixed part for
// every piece parsed, which stands for the parser's work on it (a file of
// empty entries holds little but would be parsed a million times). Many
// times what a real file needs, far below what would hurt; past it the read
// is abandoned.
constexpr size_t kParseBudget = size_t{160} << 20;
constexpr size_t kPieceCost = 128;

// Elements that never hold others, and elements that the next one of their
// kind (or the parser's repair of misnested formatting) closes: counting
// them would see depth where the parser makes none.
bool opensNoLevel(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "area",   "base", "basefont", "bgsound",  "br",     "col",   "embed", "frame", "hr",     "img",   "input",
      "keygen", "link", "meta",     "param",    "source", "track", "wbr",   "p",     "dt",     "dd",    "li",
      "a",      "nobr", "option",   "optgroup", "tr",     "td",    "th",    "tbody", "thead",  "tfoot", "colgroup",
      "rb",     "rp",   "rt",       "rtc",      "html",   "head",  "body",  "form",  "button", "image"};
  return std::ranges::find(kNames, name) != std::end(kNames);
}

// Elements whose content is text up to their own end tag.
bool rawText(std::string_view name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
         name == "iframe" || name == "noembed" || name == "noframes";
}

bool heading(std::string_view name) { return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'; }

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One tag of the text, as HTML's tokenizer reads it.
struct Tag {
  size_t begin = 0;  // at its '<'
  size_t end = 0;    // just after its '>'
  std::string name;  // in lower case
  bool closing = false;
};

// The tags of a text in order, told apart from what only looks like one the
// way HTML's tokenizer does it: nothing inside a comment, a doctype, an
// attribute's value or the text of a script, style, title and the like is a
// tag. Each byte is looked at a bounded number of times.
class Tags {
 public:
  explicit Tags(std::string_view text) : text_(text) {}

  // The next tag; false at the end of the text. A tag the text ends inside
  // is none, as for the parser.
  bool Next(Tag& tag) {
    for (;;) {
      const size_t at = text_.find('<', at_);
      if (at == std::string_view::npos) return finish();
      const std::string_view rest = text_.substr(at + 1);
      if (rest.starts_with("!--")) {
        at_ = commentEnd(at + 4);
        continue;
      }
      // A doctype, or what the tokenizer reads as a comment up to the next '>'.
      if (rest.starts_with('!') || rest.starts_with('?') ||
          (rest.starts_with('/') && rest.size() > 1 && rest[1] != '>' && !letter(rest[1]))) {
        at_ = after('>', at + 2);
        continue;
      }
      if (rest.starts_with("/>")) {
        at_ = at + 3;
        continue;
      }
      tag.closing = rest.starts_with('/');
      const size_t name_at = at + (tag.closing ? 2 : 1);
      if (name_at >= text_.size() || !letter(text_[name_at])) {
        at_ = at + 1;
        continue;
      }
      size_t i = name_at;
      tag.name.clear();
      while (i < text_.size() && !space(text_[i]) && text_[i] != '/' && text_[i] != '>') {
        tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i++])));
      }
      const size_t end = attributesEnd(i);
      if (end == std::string_view::npos) return finish();
      tag.begin = at;
      tag.end = end;
      at_ = end;
      if (!tag.closing && tag.name == "plaintext") at_ = text_.size();
      if (!tag.closing && rawText(tag.name)) at_ = rawTextEnd(tag.name);
      return true;
    }
  }

 private:
  bool finish() {
    at_ = text_.size();
    return false;
  }

  // Just after the first `c` at or after `from`; the end of the text when there is none.
  size_t after(char c, size_t from) const {
    const size_t found = text_.find(c, std::min(from, text_.size()));
    return found == std::string_view::npos ? text_.size() : found + 1;
  }

  // Just after the comment whose text starts at `from`: "<!-->" and "<!--->"
  // are whole comments, and "--!>" ends one as "-->" does.
  size_t commentEnd(size_t from) const {
    const std::string_view body = text_.substr(std::min(from, text_.size()));
    if (body.starts_with('>')) return from + 1;
    if (body.starts_with("->")) return from + 2;
    for (size_t at = from; (at = text_.find("--", at)) != std::string_view::npos; ++at) {
      if (text_.substr(at + 2).starts_with('>')) return at + 3;
      if (text_.substr(at + 2).starts_with("!>")) return at + 4;
    }
    return text_.size();
  }

  // Just after the '>' that ends a tag whose attributes start at `at`; npos
  // when the text ends first. Only a value that follows '=' is quoted: in
  // `a=x"<b>"` the tag ends at the first '>'.
  size_t attributesEnd(size_t at) const {
    const size_t size = text_.size();
    while (at < size) {
      if (space(text_[at]) || text_[at] == '/') {
        ++at;
        continue;
      }
      if (text_[at] == '>') return at + 1;
      // A name, where '=' may come first.
      ++at;
      while (at < size && !space(text_[at]) && text_[at] != '/' && text_[at] != '>' && text_[at] != '=') ++at;
      while (at < size && space(text_[at])) ++at;
      if (at >= size || text_[at] != '=') continue;
      ++at;
      while (at < size && space(text_[at])) ++at;
      if (at >= size) break;
      const char quote = text_[at];
      if (quote == '"' || quote == '\'') {
        const size_t close = text_.find(quote, at + 1);
        if (close == std::string_view::npos) break;
        at = close + 1;
      } else {
        while (at < size && !space(text_[at]) && text_[at] != '>') ++at;
      }
    }
    return std::string_view::npos;
  }

  // Where the text of a raw-text element ends: at its first end tag of its
  // own name, in any case, followed by what may follow a tag's name. (The
  // escapes a script may hold are not followed.)
  size_t rawTextEnd(std::string_view name) const {
    for (size_t at = at_; (at = text_.find("</", at)) != std::string_view::npos; at += 2) {
      const size_t after_name = at + 2 + name.size();
      if (after_name < text_.size() && equalsIgnoringCase(text_.substr(at + 2, name.size()), name) &&
          (space(text_[after_name]) || text_[after_name] == '/' || text_[after_name] == '>')) {
        return at;
      }
    }
    return text_.size();
  }

  std::string_view text_;
  size_t at_ = 0;
};

// What a cheap pass over the tags tells before the parser runs.
struct Shape {
  int deepest_list = 0;   // DL lists, the folders' nesting
  int open_lists = 0;     // DL lists never closed: the file was cut short
  bool too_deep = false;  // some element nests deeper than kMaxElementDepth
};

// Follows the tags as the parser would nest them, closely enough to bound
// its depth: an end tag closes the innermost open element of its name and
// those inside it, and is ignored when none is open; each element is pushed
// and popped once, so the pass is linear whatever the input.
Shape shapeOf(std::string_view text) {
  Shape shape;
  std::vector<std::string> open;
  std::unordered_map<std::string, int> open_by_name;
  const auto pop = [&] {
    --open_by_name[open.back()];
    open.pop_back();
  };
  // Whether the current node is a heading: the parser closes it when
  // another heading starts right inside it.
  bool heading_on_top = false;
  Tags tags(text);
  Tag tag;
  while (tags.Next(tag)) {
    const std::string& name = tag.name;
    if (name == "dl") {
      shape.open_lists = tag.closing ? std::max(shape.open_lists - 1, 0) : shape.open_lists + 1;
      shape.deepest_list = std::max(shape.deepest_list, shape.open_lists);
    }
    if (tag.closing) {
      if (open_by_name[name] > 0) {
        while (open.back() != name) pop();
        pop();
        heading_on_top = !open.empty() && heading(open.back());
      }
      continue;
    }
    if (rawText(name)) continue;
    const bool was_heading_on_top = heading_on_top;
    heading_on_top = false;
    if (opensNoLevel(name)) continue;
    if (heading(name) && was_heading_on_top) pop();
    heading_on_top = heading(name);
    open.push_back(name);
    ++open_by_name[name];
    if (open.size() > static_cast<size_t>(kMaxElementDepth)) {
      shape.too_deep = true;
      break;
    }
  }
  return shape;
}

// The parser's memory, counted while it is live: what the parser gives back
// (each token's buffers, a vector it grew) is freed and no longer counts, so
// the budget bounds what the parse holds at once. Past the budget the parse
// is abandoned by a jump back to parseBounded: the parser is C and its
// frames hold nothing to clean up, and every block still held is freed when
// the arena goes.
class Arena {
 public:
  explicit Arena(size_t budget) : budget_(budget) { head_.prev = head_.next = &head_; }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (Header* at = head_.next; at != &head_;) {
      Header* next = at->next;
      std::free(at);  // NOLINT(cppcoreguidelines-no-malloc): allocated by allocate
      at = next;
    }
  }

  static void* Allocate(void* userdata, size_t size) { return static_cast<Arena*>(userdata)->allocate(size); }
  static void Deallocate(void* userdata, void* block) { static_cast<Arena*>(userdata)->deallocate(block); }

  std::jmp_buf over_budget;

 private:
  // Before every block: its links in the list of live blocks and its size;
  // the block after it keeps malloc's alignment.
  struct alignas(std::max_align_t) Header {
    Header* prev;
    Header* next;
    size_t size;
  };

  void* allocate(size_t size) {
    if (size > budget_ - live_) std::longjmp(over_budget, 1);
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the parser's C allocator; freed in deallocate or ~Arena
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (header == nullptr) std::longjmp(over_budget, 1);
    header->size = size;
    header->prev = &head_;
    header->next = head_.next;
    head_.next->prev = header;
    head_.next = header;
    live_ += size;
    return header + 1;
  }

  void deallocate(void* block) {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    header->prev->next = header->next;
    header->next->prev = header->prev;
    live_ -= header->size;
    std::free(header);  // NOLINT(cppcoreguidelines-no-malloc): allocated by allocate
  }

  size_t budget_;
  size_t live_ = 0;
  Header head_{};
};

// The parse, or null when it went over the arena's budget. Nothing here may
// need destroying: the jump from the arena lands in this frame.
GumboOutput* parseBounded(const GumboOptions& options, Arena& arena, std::string_view text) {
  if (setjmp(arena.over_budget) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

// --- character sets -------------------------------------------------------------------

// The charset a META element declares near the top, in lower case; empty
// when none is.
std::string declaredCharset(std::string_view text) {
  const std::string_view head = text.substr(0, 4096);
  for (size_t at = 0; at + 7 <= head.size(); ++at) {
    if (!equalsIgnoringCase(head.substr(at, 7), "charset")) continue;
    size_t i = at + 7;
    while (i < head.size() && (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\'')) ++i;
    std::string name;
    while (i < head.size() && (std::isalnum(static_cast<unsigned char>(head[i])) != 0 || head[i] == '-' ||
                               head[i] == '_' || head[i] == ':')) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(head[i++])));
    }
    if (!name.empty()) return name;
  }
  return {};
}

bool validUTF8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = sys::Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Whether the bytes are Windows-1252, which HTML reads for every Latin-1
// label: declared so, or undeclared and not UTF-8 (old exports).
bool windows1252(std::string_view text) {
  static constexpr std::string_view kLabels[] = {"iso-8859-1", "iso8859-1", "latin1",   "l1",    "windows-1252",
                                                 "cp1252",     "x-cp1252",  "us-ascii", "ascii", "iso_8859-1"};
  const std::string declared = declaredCharset(text);
  if (declared.empty()) return !validUTF8(text);
  return std::ranges::find(kLabels, declared) != std::end(kLabels);
}

std::string fromWindows1252(std::string_view text) {
  // 0x80-0x9F; the five bytes Windows-1252 leaves undefined keep their C1 code points.
  static constexpr char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Elements that carry the structure; their text belongs to no other element.
bool structural(GumboTag tag) {
  return tag == GUMBO_TAG_DL || tag == GUMBO_TAG_DT || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_A ||
         tag == GUMBO_TAG_H3 || tag == GUMBO_TAG_HR;
}

// The text inside `element`, without the text of structural elements below it
// (a missing end tag can put the next entry inside this one), trimmed.
std::string ownText(const GumboNode* element) {
  std::string text;
  std::vector<const GumboNode*> pending{element};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
      text += node->v.text.text;
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    // A heading's text may sit in the parser's copy of a link left open
    // before it (see insideHeading).
    const bool copied_link = element->v.element.tag == GUMBO_TAG_H3 && node->v.element.tag == GUMBO_TAG_A;
    if (node != element && structural(node->v.element.tag) && !copied_link) continue;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i)
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
  return std::string(Trim(text));
}

const char* attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

// A time attribute in seconds. Some programs write milliseconds or
// microseconds; no bookmark was made in the year 5000.
std::optional<std::int64_t> timeAttribute(const GumboNode* element, const char* name) {
  const char* value = attribute(element, name);
  if (value == nullptr) return std::nullopt;
  const std::string_view text = Trim(value);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) return std::nullopt;
  while (seconds > 100'000'000'000) seconds /= 1000;
  return seconds;
}

// Whether `element` lies inside a folder's heading: a link there is the
// parser's copy of a link whose </A> was missing before the heading, made
// around the heading's text, and no entry of its own.
bool insideHeading(const GumboNode* element) {
  for (const GumboNode* node = element->parent; node != nullptr; node = node->parent) {
    if (node->type != GUMBO_NODE_ELEMENT) break;
    if (node->v.element.tag == GUMBO_TAG_H3) return true;
    if (node->v.element.tag == GUMBO_TAG_DL || node->v.element.tag == GUMBO_TAG_DT) break;
  }
  return false;
}

// Builds the tree from the parse trees of the pieces of text, walked in
// document order, and from the lists that separate the pieces. A folder is
// an H3; the next DL opens it, and the end of that DL closes it. Anything
// else that is appended to a folder ends the wait for its DL.
class Builder {
 public:
  Builder() : folders_{&roots_} {}

  // A piece of text parsed on its own begins: the parser repeats a link
  // only inside one parse.
  void StartPiece() { last_url_.reset(); }

  void OpenList() {
    lists_.push_back(opening_ != nullptr);
    if (opening_ != nullptr) folders_.push_back(&opening_->children);
    opening_ = nullptr;
  }

  void CloseList() {
    if (lists_.empty()) return;
    if (lists_.back()) {
      // The folder is complete: the room its list grew into is given back
      // (the entries of a large file are kept until it is written).
      folders_.back()->shrink_to_fit();
      folders_.pop_back();
    }
    lists_.pop_back();
    opening_ = nullptr;
    last_ = nullptr;
  }

  void Enter(const GumboNode* element) {
    switch (element->v.element.tag) {
      case GUMBO_TAG_DL:
        OpenList();
        break;
      case GUMBO_TAG_H3: {
        Node& folder = append(Kind::kFolder);
        folder.name = ownText(element);
        folder.modified = modifiedOf(element);
        bytes_ += folder.name.size();
        opening_ = &folder;
        last_ = &folder;
        break;
      }
      case GUMBO_TAG_A: {
        if (insideHeading(element)) break;
        const char* href = attribute(element, "href");
        std::string url = href == nullptr ? "" : std::string(Trim(href));
        std::string name = ownText(element);
        // After a missing </A> the parser may repeat the link, without
        // text, around what follows (HTML's "reconstruction" of formatting
        // elements): that copy is no entry.
        const bool copy = name.empty() && last_url_ == url;
        last_url_ = url;
        if (copy) break;
        Node& link = append(Kind::kBookmark);
        link.url = std::move(url);
        link.name = std::move(name);
        link.modified = modifiedOf(element);
        if (const char* tags = attribute(element, "tags")) AppendTags(link.tags, tags);
        bytes_ += link.url.size() + link.name.size();
        for (const std::string& tag : link.tags) bytes_ += sizeof(std::string) + tag.size();
        last_ = &link;
        break;
      }
      case GUMBO_TAG_DD:
        // The description of the entry just before it, folder or link.
        if (last_ != nullptr && !last_->description) {
          std::string text = ownText(element);
          bytes_ += text.size();
          if (!text.empty()) last_->description = std::move(text);
        }
        break;
      case GUMBO_TAG_HR:
        append(Kind::kSeparator);
        break;
      default:
        break;
    }
  }

  void Leave(const GumboNode* element) {
    if (element->v.element.tag == GUMBO_TAG_DL) CloseList();
  }

  bool Found() const { return found_; }
  // About what the entries read so far take.
  size_t Bytes() const { return bytes_; }
  std::vector<Node> Take() {
    roots_.shrink_to_fit();
    return std::move(roots_);
  }

 private:
  static std::optional<std::int64_t> modifiedOf(const GumboNode* element) {
    auto modified = timeAttribute(element, "last_modified");
    return modified ? modified : timeAttribute(element, "add_date");
  }

  // Pointers into a folder's children stay valid while only the innermost
  // open folder grows; appending forgets the ones that could move.
  Node& append(Kind kind) {
    found_ = true;
    opening_ = nullptr;
    last_ = nullptr;
    bytes_ += sizeof(Node);
    Node& node = folders_.back()->emplace_back();
    node.kind = kind;
    return node;
  }

  std::vector<Node> roots_;
  std::vector<std::vector<Node>*> folders_;  // the open folders' children, innermost last
  std::vector<bool> lists_;                  // per open DL: whether it opened a folder
  Node* opening_ = nullptr;                  // the folder whose DL may come next
  Node* last_ = nullptr;                     // the entry a DD would describe
  std::optional<std::string> last_url_;      // of the last A element met in this piece
  size_t bytes_ = 0;
  bool found_ = false;
};

// Walks a parse tree depth-first in document order: an element is entered,
// its children are walked, and it is left.
void walk(const GumboNode* root, Builder& builder) {
  struct Step {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Step> path{{root, 0}};
  builder.Enter(root);
  while (!path.empty()) {
    Step& step = path.back();
    const GumboVector& children = step.node->v.element.children;
    if (step.next == children.length) {
      builder.Leave(step.node);
      path.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[step.next++]);
    if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
    builder.Enter(child);
    path.push_back({child, 0});
  }
}

bool bookmarkDoctype(const GumboOutput& output) {
  const GumboDocument& document = output.document->v.document;
  return document.has_doctype && equalsIgnoringCase(document.name, "netscape-bookmark-file-1");
}

// --- writing ------------------------------------------------------------------------

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      // The parser would turn CR LF into LF.
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

void appendTimes(std::string& out, const Node& node) {
  if (!node.modified) return;
  fmt::format_to(std::back_inserter(out), R"( ADD_DATE="{0}" LAST_MODIFIED="{0}")", *node.modified);
}

void writeNodes(std::string& out, const std::vector<Node>& nodes, int depth) {
  const std::string indent(static_cast<size_t>(depth) * 4, ' ');
  for (const Node& node : nodes) {
    out += indent;
    switch (node.kind) {
      case Kind::kSeparator:
        out += "<HR>\n";
        continue;
      case Kind::kFolder:
        out += "<DT><H3";
        appendTimes(out, node);
        out += '>';
        appendEscaped(out, node.name, false);
        out += "</H3>\n" + indent + "<DL><p>\n";
        writeNodes(out, node.children, depth + 1);
        out += indent + "</DL><p>\n";
        continue;
      case Kind::kBookmark:
        out += "<DT><A HREF=\"";
        appendEscaped(out, node.url, true);
        out += '"';
        appendTimes(out, node);
        if (!node.tags.empty()) {
          out += " TAGS=\"";
          for (size_t i = 0; i < node.tags.size(); ++i) {
            if (i > 0) out += ',';
            appendEscaped(out, node.tags[i], true);
          }
          out += '"';
        }
        out += '>';
        appendEscaped(out, node.name, false);
        out += "</A>\n";
        if (node.description) {
          out += indent + "<DD>";
          appendEscaped(out, *node.description, false);
          out += '\n';
        }
        continue;
    }
  }
}

}  // namespace

Result<Document> ParseHTML(std::string_view text) {
  std::string decoded;
  if (windows1252(text)) {
    decoded = fromWindows1252(text);
    text = decoded;
  }
  const Shape shape = shapeOf(text);
  if (shape.too_deep) return Fail(Error::New(fmt::format("elements nested deeper than {} levels", kMaxElementDepth)));
  if (shape.deepest_list > kMaxDepth) return Fail(TooDeep());
  if (shape.open_lists > 0) {
    return Fail(
        Error::New("the file ends inside a list of bookmarks (a </DL> is missing): it may have been cut short"));
  }

  // The parser's tree takes many times the text, so the file is not parsed
  // whole: the text is cut before every entry (DT, DD, HR) and around every
  // list (DL), each piece is parsed on its own, and the lists come from the
  // cuts. What a browser writes parses to the same entries either way; in a
  // damaged file, a tag left open no longer reaches past the next entry.
  GumboOptions options = kGumboDefaultOptions;
  // Each error kept would copy the stack of open elements.
  options.max_errors = 0;
  options.allocator = &Arena::Allocate;
  options.deallocator = &Arena::Deallocate;
  Builder builder;
  size_t pieces = 0;
  bool doctype = false;
  const auto overBudget = [] {
    return Fail(Error::New(
        fmt::format("the file needs more than {} MiB to read, far more than a bookmark file", kParseBudget >> 20)));
  };
  const auto parse = [&](std::string_view piece) -> Result<void> {
    const size_t spent = builder.Bytes() + pieces * kPieceCost;
    if (spent >= kParseBudget) return overBudget();
    ++pieces;
    Arena arena(kParseBudget - spent);
    options.userdata = &arena;
    const GumboOutput* output = parseBounded(options, arena, piece);
    if (output == nullptr) return overBudget();
    // The doctype is the file's first token, which only the first piece holds.
    if (piece.data() == text.data()) doctype = bookmarkDoctype(*output);
    builder.StartPiece();
    walk(output->root, builder);
    return {};
  };

  // The piece being gathered, and whether it needs the parser: one that
  // holds no start tag but P (white space and the <p> after a list) makes
  // no element an entry could come from. The first piece is always parsed,
  // for its doctype.
  size_t start = 0;
  bool wanted = true;
  Tags tags(text);
  Tag tag;
  const auto cut = [&](size_t at) -> Result<void> {
    if (wanted && at > start) return parse(text.substr(start, at - start));
    return {};
  };
  while (tags.Next(tag)) {
    const bool list = tag.name == "dl";
    const bool entry = !tag.closing && (tag.name == "dt" || tag.name == "dd" || tag.name == "hr");
    if (list || entry) {
      if (auto ok = cut(tag.begin); !ok) return Fail(ok.error());
      if (list && tag.closing) builder.CloseList();
      if (list && !tag.closing) builder.OpenList();
      // A DT is only a place: what it holds decides.
      start = list ? tag.end : tag.begin;
      wanted = tag.name == "dd" || tag.name == "hr";
      continue;
    }
    if (!tag.closing && tag.name != "p") wanted = true;
  }
  if (auto ok = cut(text.size()); !ok) return Fail(ok.error());
  if (!builder.Found() && !doctype) return Fail(Error::New("no bookmarks found"));
  return Document{Format::kHTML, builder.Take()};
}

std::string WriteHTML(const std::vector<Node>& roots) {
  std::string out =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>Bookmarks</TITLE>\n"
      "<H1>Bookmarks</H1>\n"
      "<DL><p>\n";
  writeNodes(out, roots, 1);
  out += "</DL><p>\n";
  return out;
}

}  // namespace sorvane::transfer
