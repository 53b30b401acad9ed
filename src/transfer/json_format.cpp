// JSON bookmark files: Chromium's, Firefox's backups and our own, read in one
// pass by events, so that memory follows the bookmarks kept and not the size
// of a parsed document; and our own written by hand, indented.

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "transfer/formats.hpp"

namespace sorvane::transfer {

namespace {

using errors::Error;
using errors::Fail;

// What our own export says first, and what tells it apart.
constexpr std::string_view kOwnFormat = "sorvane-bookmarks";
// Written into the export's "version" member; the reader never checks it, since only "format"
// marks our own files.
constexpr std::int64_t kOwnVersion = 1;

// Chromium counts microseconds from 1601-01-01.
constexpr std::int64_t kWindowsEpochOffset = 11644473600;
// The annotation whose value becomes the description of the entry holding the annos array, copied
// in end_object only when non-empty.
constexpr std::string_view kFirefoxDescription = "bookmarkProperties/description";

// Whole seconds from microseconds, truncated; anything under one second, zero and negatives
// included, counts as no time at all.
std::optional<std::int64_t> positiveSeconds(std::int64_t microseconds) {
  if (microseconds < 1000000) return std::nullopt;
  return microseconds / 1000000;
}

// Chromium writes its times as decimal strings; any sign other than a positive value, or any
// trailing character, gives no time. Example: "13300000000000000" is 13,300,000,000 seconds from
// 1601, minus 11,644,473,600, so 1,655,526,400 seconds from 1970.
std::optional<std::int64_t> chromiumTime(std::string_view text) {
  std::int64_t microseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), microseconds);
  if (error != std::errc() || end != text.data() + text.size() || microseconds <= 0) return std::nullopt;
  return microseconds / 1000000 - kWindowsEpochOffset;
}

// An entry while its object is being read: the fields every format may use.
struct Building {
  Node node;
  std::string type;
  std::string root;  // Firefox's "root" member, or the member name under Chromium's "roots"
  // Firefox's numeric typeCode, which finish weighs together with the type string.
  std::optional<std::int64_t> type_code;
  // Seconds from 1970; finish keeps changed over added.
  std::optional<std::int64_t> added, changed;
  // Set as soon as a "children" array opens in this object, even an empty one; it decides the kind
  // only when neither type nor typeCode is known.
  bool has_children = false;
  std::string format;  // the marker of our own files, on the document object
  // Set on the document object when it has a "roots" object; Finish then reads the file as
  // Chromium's.
  bool chromium_roots = false;

  // Tests folder, then separator, then bookmark, each by type string or typeCode, so conflicting
  // ones resolve in that order. It moves the node out, so it is called once per entry.
  Node finish() {
    if (type == "folder" || type == "text/x-moz-place-container" || type_code == 2) {
      node.kind = Kind::kFolder;
    } else if (type == "text/x-moz-place-separator" || type_code == 3) {
      node.kind = Kind::kSeparator;
    } else if (type == "url" || type == "bookmark" || type == "text/x-moz-place" || type_code == 1) {
      node.kind = Kind::kBookmark;
    } else {
      node.kind = has_children ? Kind::kFolder : Kind::kBookmark;
    }
    // With neither time read, modified stays empty.
    node.modified = changed ? changed : added;
    return std::move(node);
  }
};

// A SAX handler with two stacks: frames_ holds one frame per open object or array and its role,
// and nodes_ one Building per open entry. Values count only in frames with a known role, and
// anything under an ignored frame stays ignored; returning false stops the parse with error_ set.
class Reader final : public nlohmann::json::json_sax_t {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t value) override { return number(value); }
  bool number_unsigned(number_unsigned_t value) override {
    // Values beyond the signed range are clamped rather than wrapped to negatives.
    return number(value > static_cast<number_unsigned_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) override {
    // Casting a double outside the int64 range is undefined, so such values become 0, which
    // positiveSeconds turns into no time.
    return number(value >= 9.2e18 || value <= -9.2e18 ? 0 : static_cast<std::int64_t>(value));
  }
  bool binary(binary_t&) override { return true; }

  // frame.key is the member name just read in the innermost object; strings in arrays other than
  // tags, or in ignored objects, are dropped.
  bool string(string_t& value) override {
    if (frames_.empty()) return true;
    Frame& frame = frames_.back();
    if (frame.role == Role::kTags) {
      if (!value.empty()) nodes_.back().node.tags.push_back(std::move(value));
      return true;
    }
    // An annotation's name and value may come in either order, so both are held until its object
    // closes.
    if (frame.role == Role::kAnno) {
      if (frame.key == "name") {
        anno_name_ = std::move(value);
      } else if (frame.key == "value") {
        anno_value_ = std::move(value);
      }
      return true;
    }
    if (frame.role != Role::kNode) return true;
    Building& b = nodes_.back();
    const std::string& key = frame.key;
    if (key == "type") {
      b.type = std::move(value);
    } else if (key == "name" || key == "title") {
      b.node.name = std::move(value);
    } else if (key == "url" || key == "uri") {
      b.node.url = std::move(value);
    } else if (key == "description") {
      b.node.description = std::move(value);
    } else if (key == "tags") {
      // A tags string is handed to AppendTags, while a tags array is taken element by element
      // above.
      AppendTags(b.node.tags, value);
    } else if (key == "id") {
      b.node.id = std::move(value);
    } else if (key == "root") {
      b.root = std::move(value);
    } else if (key == "date_added") {
      // A malformed time clears any value read before it.
      b.added = chromiumTime(value);
    } else if (key == "date_modified") {
      b.changed = chromiumTime(value);
    } else if (key == "modified") {
      b.changed = ParseDateTime(value);
    } else if (key == "format" && nodes_.size() == 1) {
      b.format = std::move(value);
    }
    return true;
  }

  // The role of a new object follows from its parent frame: the outermost object is the document;
  // objects in a children array or directly under the document's "roots" are entries; objects in
  // an annos array are annotations.
  bool start_object(std::size_t) override {
    Role role = Role::kIgnored;
    if (frames_.empty()) {
      role = Role::kNode;
    } else {
      const Frame& parent = frames_.back();
      if (parent.role == Role::kChildren || parent.role == Role::kRoots) {
        role = Role::kNode;
      } else if (parent.role == Role::kNode && parent.key == "roots" && nodes_.size() == 1) {
        role = Role::kRoots;
        nodes_.back().chromium_roots = true;
      } else if (parent.role == Role::kAnnos) {
        role = Role::kAnno;
        anno_name_.clear();
        anno_value_.clear();
      }
    }
    // With the document counted in nodes_, at most kMaxDepth entries can be open below it.
    if (role == Role::kNode) {
      // The document object is not an entry: depth counts from its children.
      if (nodes_.size() > static_cast<size_t>(kMaxDepth)) {
        error_ = TooDeep();
        return false;
      }
      nodes_.emplace_back();
      // A Chromium root takes its member name under "roots", such as "bookmark_bar", as its root.
      if (!frames_.empty() && frames_.back().role == Role::kRoots) nodes_.back().root = frames_.back().key;
    }
    // Every object pushes a frame, ignored ones too, so end_object always pops its own.
    frames_.push_back({role, {}});
    return true;
  }

  // Each member name replaces the last, so every value is matched against the member it belongs
  // to.
  bool key(string_t& name) override {
    if (!frames_.empty()) frames_.back().key = std::move(name);
    return true;
  }

  bool end_object() override {
    if (frames_.empty()) return true;
    const Role role = frames_.back().role;
    frames_.pop_back();
    if (role == Role::kAnno) {
      if (anno_name_ == kFirefoxDescription && !anno_value_.empty()) nodes_.back().node.description = anno_value_;
      return true;
    }
    // The document is never popped, so Finish finds it; ignored objects end here too.
    if (role != Role::kNode || nodes_.size() == 1) return true;
    // Moved out before the pop, so that back() is then the parent that receives it.
    Building done = std::move(nodes_.back());
    nodes_.pop_back();
    // Firefox's tags folder repeats, as folders of links, the tags that
    // every bookmark carries itself.
    if (done.root == "tagsFolder") return true;
    std::string root = std::move(done.root);
    nodes_.back().node.children.push_back(done.finish());
    // Appended together with the document's children, so top_roots_[i] names the root of child i.
    if (nodes_.size() == 1) top_roots_.push_back(std::move(root));
    return true;
  }

  // Only arrays that are direct members of an entry get a role.
  bool start_array(std::size_t) override {
    Role role = Role::kIgnored;
    if (!frames_.empty() && frames_.back().role == Role::kNode) {
      const Frame& parent = frames_.back();
      if (parent.key == "children") {
        role = Role::kChildren;
        nodes_.back().has_children = true;
      } else if (parent.key == "tags") {
        role = Role::kTags;
      } else if (parent.key == "annos") {
        role = Role::kAnnos;
      }
    }
    frames_.push_back({role, {}});
    return true;
  }

  bool end_array() override {
    if (!frames_.empty()) frames_.pop_back();
    return true;
  }

  // The library's messages start with a tag such as "[json.exception.parse_error.101] ", which is
  // stripped; a truncated text gets a fixed message instead.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) override {
    std::string_view what = ex.what();
    if (what.find("unexpected end of input") != std::string_view::npos) {
      error_ = Error::New("unexpected end of JSON input");
      return false;
    }
    if (const auto tag_end = what.find("] "); !what.empty() && what[0] == '[' && tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    error_ = Error::New(std::string(what));
    return false;
  }

  // ParseJSON checks this before the parse result, since a handler failure also makes the parse
  // return false.
  const std::optional<Error>& Failure() const { return error_; }

  // The document, once the whole text has been read.
  Result<Document> Finish() {
    // A top-level array never opens an entry, leaving nodes_ empty, so it fails here.
    if (nodes_.size() != 1) return Fail(Error::New("not a Chromium, Firefox or Sorvane bookmark file"));
    Building& top = nodes_.front();
    Document document;
    // Our own files keep their entries as they are, with no root renaming.
    if (top.format == kOwnFormat) {
      document.format = Format::kSorvane;
      document.roots = std::move(top.node.children);
      return document;
    }
    // Chromium is tested first; a Firefox backup is known by its placesRoot root or its container
    // type.
    if (top.chromium_roots) {
      document.format = Format::kChromium;
    } else if (top.root == "placesRoot" || top.type == "text/x-moz-place-container") {
      document.format = Format::kFirefoxJSON;
    } else {
      return Fail(Error::New("not a Chromium, Firefox or Sorvane bookmark file"));
    }
    // The browsers' roots become top-level folders named as the browsers
    // show them; an empty root is left out.
    for (size_t i = 0; i < top.node.children.size(); ++i) {
      Node& root = top.node.children[i];
      // An empty root is skipped even when it has a name.
      if (root.children.empty()) continue;
      root.kind = Kind::kFolder;
      if (const auto shown = rootName(top_roots_[i], document.format); !shown.empty()) {
        // Firefox's root titles are always replaced, while Chromium's own names stay unless empty.
        // Example: Firefox's "toolbarFolder" becomes "Bookmarks Toolbar"; an unknown root keeps
        // its title.
        if (document.format == Format::kFirefoxJSON || root.name.empty()) root.name = shown;
      }
      document.roots.push_back(std::move(root));
    }
    return document;
  }

 private:
  enum class Role { kNode, kChildren, kRoots, kTags, kAnnos, kAnno, kIgnored };
  struct Frame {
    Role role;
    std::string key;  // the member being read, in objects
  };

  static std::string_view rootName(std::string_view root, Format format) {
    if (format == Format::kChromium) {
      if (root == "bookmark_bar") return "Bookmarks bar";
      if (root == "other") return "Other bookmarks";
      if (root == "synced") return "Mobile bookmarks";
      return {};
    }
    if (root == "bookmarksMenuFolder") return "Bookmarks Menu";
    if (root == "toolbarFolder") return "Bookmarks Toolbar";
    if (root == "unfiledBookmarksFolder") return "Other Bookmarks";
    if (root == "mobileFolder") return "Mobile Bookmarks";
    return {};
  }

  // Integers count only as direct members of an entry; dateAdded and lastModified are Firefox's
  // microsecond times.
  bool number(std::int64_t value) {
    if (frames_.empty() || frames_.back().role != Role::kNode) return true;
    const Frame& frame = frames_.back();
    Building& b = nodes_.back();
    if (frame.key == "dateAdded") {
      b.added = positiveSeconds(value);
    } else if (frame.key == "lastModified") {
      b.changed = positiveSeconds(value);
    } else if (frame.key == "typeCode") {
      b.type_code = value;
    }
    return true;
  }

  // One frame per open object or array, innermost last.
  std::vector<Frame> frames_;
  std::vector<Building> nodes_;         // the entries being read, outermost (the document) first
  std::vector<std::string> top_roots_;  // the root name of each child of the document
  // The annotation being read, cleared when each annotation object opens.
  std::string anno_name_, anno_value_;
  // The first failure of a handler method, which also stops the parse.
  std::optional<Error> error_;
};

// --- writing ------------------------------------------------------------------------

class Writer {
 public:
  // The Writer appends to the caller's string and must not outlive it.
  explicit Writer(std::string& out) : out_(out) {}

  // depth is the indentation of the brackets, with the elements one level deeper; an empty list is
  // written inline as "[]".
  void Nodes(const std::vector<Node>& nodes, int depth) {
    if (nodes.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[\n";
    for (size_t i = 0; i < nodes.size(); ++i) {
      indent(depth + 1);
      Object(nodes[i], depth + 1);
      out_ += i + 1 < nodes.size() ? ",\n" : "\n";
    }
    indent(depth);
    out_ += ']';
  }

  // first_ is reset for each object, and a child object resets it again, so only key reads it.
  // Separators write their type alone, and tags always stay on one line.
  void Object(const Node& node, int depth) {
    out_ += "{\n";
    first_ = true;
    switch (node.kind) {
      case Kind::kSeparator:
        text(depth, "type", "separator");
        break;
      case Kind::kFolder:
        text(depth, "type", "folder");
        common(node, depth);
        key(depth, "children");
        Nodes(node.children, depth + 1);
        break;
      case Kind::kBookmark:
        text(depth, "type", "bookmark");
        common(node, depth);
        text(depth, "url", node.url);
        if (node.description) text(depth, "description", *node.description);
        key(depth, "tags");
        out_ += '[';
        for (size_t i = 0; i < node.tags.size(); ++i) {
          if (i > 0) out_ += ", ";
          json::AppendString(out_, node.tags[i]);
        }
        out_ += ']';
        break;
    }
    out_ += '\n';
    indent(depth);
    out_ += '}';
  }

 private:
  // The id is left out when empty and the time when absent; the name is always written.
  void common(const Node& node, int depth) {
    if (!node.id.empty()) text(depth, "id", node.id);
    text(depth, "name", node.name);
    if (node.modified) text(depth, "modified", DateTimeText(*node.modified));
  }

  // Two spaces per level.
  void indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }

  // A member's name at the object's depth; its value follows.
  void key(int depth, std::string_view name) {
    // Each member after the first is preceded by a comma and a newline.
    if (!first_) out_ += ",\n";
    first_ = false;
    indent(depth + 1);
    json::AppendString(out_, name);
    out_ += ": ";
  }

  void text(int depth, std::string_view name, std::string_view value) {
    key(depth, name);
    json::AppendString(out_, value);
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

// Exceptions the library throws become errors. The handler's own failure is returned first because
// it carries the specific message, and a false result without one falls back to the truncation
// message.
Result<Document> ParseJSON(std::string_view text) {
  Reader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception& e) {
    return Fail(Error::New(e.what()));
  }
  if (const auto& failure = reader.Failure()) return Fail(*failure);
  if (!parsed) return Fail(Error::New("unexpected end of JSON input"));
  return reader.Finish();
}

// The doubled braces in the format string are fmt's escapes for literal braces; the roots go in at
// depth 1, so their objects are indented by four spaces.
std::string WriteJSON(const std::vector<Node>& roots) {
  std::string out =
      fmt::format("{{\n  \"format\": \"{}\",\n  \"version\": {},\n  \"children\": ", kOwnFormat, kOwnVersion);
  Writer(out).Nodes(roots, 1);
  out += "\n}\n";
  return out;
}

}  // namespace sorvane::transfer
