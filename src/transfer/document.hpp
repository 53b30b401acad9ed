#pragma once

// Bookmark files of browsers and other managers, read into one tree and
// written from one: the bookmark HTML every browser imports and exports,
// Chromium's Bookmarks file, Firefox's backups and places database, and the
// system's own JSON. The readers keep what the file says (separators,
// javascript: links, tags as spelled); deciding what to keep of it is the
// importer's business.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"

namespace sorvane::transfer {

enum class Kind { kFolder, kBookmark, kSeparator };

// One entry of a bookmark file.
struct Node {
  Kind kind = Kind::kBookmark;
  std::string name;
  std::string url;                         // bookmarks only; may be empty
  std::optional<std::string> description;  // bookmarks only
  std::vector<std::string> tags;           // as the file spells them
  std::optional<std::int64_t> modified;    // seconds since 1970-01-01 UTC
  std::string id;                          // the file's own ID (meaningful in our own files only)
  std::vector<Node> children;              // folders only, in file order

  friend bool operator==(const Node&, const Node&) = default;
};

enum class Format { kHTML, kChromium, kFirefoxJSON, kFirefoxPlaces, kSorvane };

// How reports name a format: "bookmark HTML", "Chromium bookmarks", "Firefox
// backup", "Firefox places database", "Sorvane JSON".
std::string_view FormatName(Format format);

struct Document {
  Format format = Format::kHTML;
  std::vector<Node> roots;  // the top level, in file order
};

// Folders deeper than this are refused by every reader: the tree is walked
// recursively in places, and no real collection comes near it.
inline constexpr int kMaxDepth = 1000;
// Bookmark files, and what a compressed one unpacks to, are refused past
// this size: the largest real collections export to a few tens of MB, and
// the parsed tree takes several times the text.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
// "folders nested deeper than 1000 levels"
errors::Error TooDeep();

// Helpers for the readers and writers.

// `text` without ASCII white space at either end.
std::string_view Trim(std::string_view text);

// Appends the comma-separated tags of `text` to `out`, each trimmed, empty
// pieces left out ("a, b,," -> a b).
void AppendTags(std::vector<std::string>& out, std::string_view text);

// Seconds since 1970 as SQLite's datetime() writes them, "YYYY-MM-DD HH:MM:SS" (UTC).
std::string DateTimeText(std::int64_t seconds);
// The reverse of DateTimeText; nullopt for any other text.
std::optional<std::int64_t> ParseDateTime(std::string_view text);

// Node counts of a tree, for progress and reports.
std::int64_t CountNodes(const std::vector<Node>& nodes);

}  // namespace sorvane::transfer
