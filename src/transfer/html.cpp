// Bookmark HTML: read with a real HTML5 parser, written the way browsers
// write it.

#include <fmt/format.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <utility>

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

// The deepest nesting of DL lists, read from the tags alone. The HTML parser
// spends time in proportion to the depth on every tag, so a file nested
// absurdly deep is refused before it is parsed.
int listDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const bool closing = at + 1 < text.size() && text[at + 1] == '/';
    const size_t name = at + (closing ? 2 : 1);
    if (name + 2 > text.size() || !equalsIgnoringCase(text.substr(name, 2), "dl")) continue;
    if (name + 2 < text.size() && std::isalnum(static_cast<unsigned char>(text[name + 2])) != 0) continue;
    depth = closing ? std::max(depth - 1, 0) : depth + 1;
    deepest = std::max(deepest, depth);
  }
  return deepest;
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
    if ((node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) ||
        (node != element && structural(node->v.element.tag)))
      continue;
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

// Builds the tree while the parse tree is walked in document order. A folder
// is an H3; the next DL opens it, and the end of that DL closes it. Anything
// else that is appended to a folder ends the wait for its DL.
class Builder {
 public:
  Builder() : folders_{&roots_} {}

  void Enter(const GumboNode* element) {
    switch (element->v.element.tag) {
      case GUMBO_TAG_DL:
        lists_.push_back(opening_ != nullptr);
        if (opening_ != nullptr) folders_.push_back(&opening_->children);
        opening_ = nullptr;
        break;
      case GUMBO_TAG_H3: {
        Node& folder = append(Kind::kFolder);
        folder.name = ownText(element);
        folder.modified = modifiedOf(element);
        opening_ = &folder;
        last_ = &folder;
        break;
      }
      case GUMBO_TAG_A: {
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
        last_ = &link;
        break;
      }
      case GUMBO_TAG_DD:
        // The description of the entry just before it, folder or link.
        if (last_ != nullptr && !last_->description) {
          std::string text = ownText(element);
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
    if (element->v.element.tag != GUMBO_TAG_DL || lists_.empty()) return;
    if (lists_.back()) folders_.pop_back();
    lists_.pop_back();
    opening_ = nullptr;
    last_ = nullptr;
  }

  bool Found() const { return found_; }
  std::vector<Node> Take() { return std::move(roots_); }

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
    Node& node = folders_.back()->emplace_back();
    node.kind = kind;
    return node;
  }

  std::vector<Node> roots_;
  std::vector<std::vector<Node>*> folders_;  // the open folders' children, innermost last
  std::vector<bool> lists_;                  // per open DL: whether it opened a folder
  Node* opening_ = nullptr;                  // the folder whose DL may come next
  Node* last_ = nullptr;                     // the entry a DD would describe
  std::optional<std::string> last_url_;      // of the last A element met
  bool found_ = false;
};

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
  if (listDepth(text) > kMaxDepth) return Fail(TooDeep());
  const auto destroy = [](GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); };
  const std::unique_ptr<GumboOutput, decltype(destroy)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()), destroy);
  if (!output) return Fail(Error::New("no bookmarks found"));

  Builder builder;
  // Depth-first in document order: an element is entered, its children are
  // walked, and it is left.
  struct Step {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Step> path{{output->root, 0}};
  builder.Enter(output->root);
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
  if (!builder.Found() && !bookmarkDoctype(*output)) return Fail(Error::New("no bookmarks found"));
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
