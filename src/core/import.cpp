// Imports: a bookmark file's tree walked in file order into one bulk
// transaction, with the rules of core/transfer.hpp.

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/frame.hpp"
#include "core/history.hpp"
#include "core/import_rules.hpp"
#include "core/transfer.hpp"
#include "core/validate.hpp"
#include "db/import.hpp"
#include "order/order.hpp"
#include "sys/utf8.hpp"
#include "transfer/read.hpp"

namespace sorvane {

using errors::Fail;
using transfer::Kind;
using transfer::Node;

namespace detail {

// Cuts at a character boundary at or below `limit` bytes, so a multi-byte character that would
// cross the limit is dropped whole. For example, with limit 5 and text "abcdé…", a to d take 4
// bytes; é needs 2, and 4 + 2 > 5, so the result is "abcd".
std::string_view cutUTF8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = 0;
  while (end < limit) {
    const size_t length = sys::Utf8SequenceLength(text, end);
    // A byte that starts no sequence counts as one character.
    const size_t step = length == 0 ? 1 : length;
    if (end + step > limit) break;
    end += step;
  }
  return text.substr(0, end);
}

std::string cleanTag(std::string_view text) {
  // Letters without their accents, compatibility forms spelled out (ﬁ -> fi).
  std::string plain(text);
  utf8proc_uint8_t* mapped = nullptr;
  // utf8proc_map allocates `mapped`. On a negative length `plain` keeps the original text, and
  // free runs in both cases.
  const auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK));
  if (length >= 0) plain.assign(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
  std::free(mapped);

  std::string tag;
  bool gap = false;
  // Only ASCII letters, digits, '-' and '_' survive. A run of dropped characters becomes at most
  // one hyphen, added only between kept characters and never next to an existing hyphen. For
  // example, "Été & Hiver" maps to "Ete & Hiver" and then to "Ete-Hiver".
  for (const char c : plain) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !tag.empty() && tag.back() != '-' && c != '-') tag += '-';
    gap = false;
    tag += c;
  }
  // The cut comes after cleaning, and every kept byte is ASCII, so cutting by bytes cannot split a
  // character.
  if (tag.size() > kMaxTagLength) tag.resize(kMaxTagLength);
  return tag;
}

}  // namespace detail

namespace {

// Why entries were skipped.
constexpr std::string_view kSeparator = "separator";
constexpr std::string_view kJavascript = "javascript: link";
constexpr std::string_view kPlaceQuery = "place: query";
constexpr std::string_view kNoURL = "link without a URL";
constexpr std::string_view kLongURL = "URL longer than 2048 bytes";
// How entries were changed.
constexpr std::string_view kNamedByURL = "link without a name, named by its URL";
constexpr std::string_view kUntitled = "folder without a name, named \"Untitled\"";
constexpr std::string_view kLongName = "name cut to 2048 bytes";
constexpr std::string_view kLongDescription = "description cut to 4096 bytes";
constexpr std::string_view kFolderDescription = "folder description left off";
// What became of tags.
constexpr std::string_view kTagMadeValid = "made valid";
constexpr std::string_view kTagNothingLeft = "no valid characters";
constexpr std::string_view kTagTooMany = "more than 24 tags";

constexpr std::string_view kUntitledName = "Untitled";
// Writes go out in batches: a failure may belong to an earlier entry.
constexpr std::string_view kWriteError = "error writing bookmarks while importing bookmarks: %w";
// Progress is reported after this many entries, and once at the end.
constexpr std::int64_t kProgressStep = 500;

// Only `text` is folded to lower case, and only its ASCII letters, so `prefix` must be passed in
// lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A version 4 UUID as this system writes them: 36 lower-case characters.
bool looksLikeID(std::string_view id) {
  // For example, "0a1b2c3d-0000-4000-8000-000000000000" passes. Upper-case hex or a hyphen out of
  // place fails.
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (hyphen != (c == '-')) return false;
    const bool hex_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hyphen && !hex_digit) return false;
  }
  return true;
}

// Counts by reason, in order of first occurrence.
void count(std::vector<ImportCount>& counts, std::string_view reason) {
  // A linear search keeps the first-seen order. For example, separator, link without URL,
  // separator gives [separator: 2, link without a URL: 1].
  const auto found = std::ranges::find_if(counts, [&](const auto& c) { return c.Reason == reason; });
  if (found != counts.end()) {
    ++found->Count;
  } else {
    counts.push_back({std::string(reason), 1});
  }
}

class Importer {
 public:
  Importer(db::Bulk& bulk, const transfer::Document& document, const ImportOptions& options, ImportReport& report)
      : bulk_(bulk), document_(document), options_(options), report_(report) {}

  // Checks the destination and loads the known tag names before any write. It then walks the roots
  // into the destination, flushes the writes still batched and reports the final progress.
  Result<void> Run() {
    if (options_.ParentID.Valid) {
      auto exists = bulk_.Exists(options_.ParentID.String, true);
      if (!exists) return Fail("error checking the destination folder while importing bookmarks: %w", exists.error());
      if (!*exists) {
        return Fail("parent ID validation failed while importing bookmarks: %w", errors::Error(ErrFolderNotFound));
      }
    }
    auto tags = bulk_.Tags();
    if (!tags) return Fail("error getting tags while importing bookmarks: %w", tags.error());
    // Seeding known_tags_ here means tagsOf adds a tag row only for names the database does not
    // already hold.
    known_tags_.insert(tags->begin(), tags->end());

    // Every node of the file is counted, separators included, so progress is reported as done of
    // this total.
    total_ = transfer::CountNodes(document_.roots);
    // The destination is read from the database (made is false). Its existing URLs then count as
    // duplicates and its same-named folders are merged into.
    auto top = folder(options_.ParentID, false);
    if (!top) return Fail(top.error());
    if (auto ok = list(document_.roots, **top); !ok) return ok;
    if (auto ok = bulk_.Flush(); !ok) return Fail(kWriteError, ok.error());
    // The final report also covers a count that is not a multiple of kProgressStep.
    if (options_.Progress) options_.Progress(done_, total_);
    return {};
  }

 private:
  // What an import needs to know of a destination folder.
  struct Folder {
    NullString id;         // not Valid: the top level
    std::string last_key;  // the greatest order key in it, empty when none
    // URLs of the bookmarks directly in this folder, used for the duplicate check.
    std::unordered_set<std::string> urls;
    std::unordered_map<std::string, std::string> folders;  // name -> ID of the first folder of that name
  };

  // The state of folder `id`; read from the database the first time unless
  // the import has just made it.
  Result<Folder*> folder(const NullString& id, bool made) {
    // The top level is keyed by the empty string, giving one cached state per folder for the whole
    // import.
    const std::string key = id.Valid ? id.String : std::string();
    // Returning the cached state keeps keys and URLs added earlier in the import current for later
    // entries.
    if (auto found = folders_.find(key); found != folders_.end()) return found->second.get();
    auto state = std::make_unique<Folder>();
    state->id = id;
    // A folder the import just made has no rows under it in the database yet, so the read is
    // skipped.
    if (!made) {
      auto children = bulk_.Children(id);
      if (!children) return Fail("error getting folder content while importing bookmarks: %w", children.error());
      for (const auto& child : *children) {
        if (child.IsFolder) {
          state->folders.emplace(child.Name, child.ID);
        } else {
          state->urls.insert(child.URL);
        }
      }
      // Listed by order key: the last is the greatest.
      if (!children->empty()) state->last_key = children->back().Order;
    }
    // unique_ptr keeps each Folder at a fixed address, so pointers returned earlier stay valid
    // when folders_ rehashes.
    return folders_.emplace(key, std::move(state)).first->second.get();
  }

  Result<void> list(const std::vector<Node>& nodes, Folder& into) {
    for (const Node& node : nodes) {
      // Stays successful for separators, which are only counted.
      Result<void> ok;
      switch (node.kind) {
        case Kind::kSeparator:
          count(report_.Skipped, kSeparator);
          break;
        case Kind::kBookmark:
          ok = bookmark(node, into);
          break;
        case Kind::kFolder:
          ok = subfolder(node, into);
          break;
      }
      if (!ok) return ok;
      // done_ counts every node, skipped ones included. With a step of 500, progress fires at 500,
      // 1000 and so on.
      if (++done_ % kProgressStep == 0 && options_.Progress) options_.Progress(done_, total_);
    }
    return {};
  }

  Result<void> subfolder(const Node& node, Folder& into) {
    std::string name = node.name;
    if (name.empty()) {
      name = kUntitledName;
      count(report_.Changed, kUntitled);
    } else if (name.size() > kMaxNameLength) {
      name = detail::cutUTF8(name, kMaxNameLength);
      count(report_.Changed, kLongName);
    }
    if (node.description) count(report_.Changed, kFolderDescription);

    Result<Folder*> target;
    // A folder whose final name, after Untitled or cutting, already exists in `into` is merged.
    // Its children go into the existing folder, and no row is written.
    if (auto same = into.folders.find(name); same != into.folders.end()) {
      target = folder(NullString{same->second, true, true}, false);
    } else {
      auto key = nextKey(into);
      if (!key) return Fail(key.error());
      auto id = idFor(node);
      if (!id) return Fail(id.error());
      if (auto ok = bulk_.AddFolder(*id, name, into.id, *key, modifiedOf(node)); !ok) {
        return Fail(kWriteError, ok.error());
      }
      into.folders.emplace(name, *id);
      ++report_.Folders;
      // Marked as made so that folder() does not query children that cannot exist yet.
      target = folder(NullString{*id, true, true}, true);
    }
    if (!target) return Fail(target.error());
    // Recursion depth follows the nesting depth of the file.
    return list(node.children, **target);
  }

  Result<void> bookmark(const Node& node, Folder& into) {
    const std::string& url = node.url;
    // Checks run in this order, and only the first matching reason is counted.
    if (url.empty()) return skip(kNoURL);
    if (startsWithIgnoringCase(url, "javascript:")) return skip(kJavascript);
    if (startsWithIgnoringCase(url, "place:")) return skip(kPlaceQuery);
    if (url.size() > kMaxURLLength) return skip(kLongURL);
    // Duplicates are matched by exact URL within the destination folder only. Because URLs written
    // earlier are added to `urls`, repeats within the file are caught too.
    if (into.urls.contains(url)) {
      ++report_.Duplicates;
      return {};
    }

    std::string name = node.name;
    if (name.empty()) {
      name = url;
      count(report_.Changed, kNamedByURL);
    } else if (name.size() > kMaxNameLength) {
      name = detail::cutUTF8(name, kMaxNameLength);
      count(report_.Changed, kLongName);
    }
    NullString description;
    // An absent or empty description is written as null.
    if (node.description && !node.description->empty()) {
      description = NullString{*node.description, true, true};
      if (description.String.size() > kMaxDescriptionLength) {
        description.String = detail::cutUTF8(description.String, kMaxDescriptionLength);
        count(report_.Changed, kLongDescription);
      }
    }
    auto tags = tagsOf(node);
    if (!tags) return Fail(tags.error());
    auto key = nextKey(into);
    if (!key) return Fail(key.error());
    auto id = idFor(node);
    if (!id) return Fail(id.error());
    if (auto ok = bulk_.AddBook(*id, url, name, description, into.id, *key, modifiedOf(node)); !ok) {
      return Fail(kWriteError, ok.error());
    }
    // Tag links are written after the bookmark row they point to.
    for (const auto& tag : *tags) {
      if (auto ok = bulk_.LinkTag(*id, tag); !ok) return Fail(kWriteError, ok.error());
    }
    into.urls.insert(url);
    ++report_.Bookmarks;
    return {};
  }

  Result<void> skip(std::string_view reason) {
    count(report_.Skipped, reason);
    return {};
  }

  // The bookmark's tags as the tag rules accept them; tags new to the
  // database are inserted.
  Result<std::vector<std::string>> tagsOf(const Node& node) {
    std::vector<std::string> kept;
    for (const auto& spelled : node.tags) {
      if (spelled.empty()) continue;
      std::string tag = spelled;
      // A spelling that passes validateTags is kept as it is. Otherwise cleanTag rewrites it, and
      // the rewrite or the loss is noted.
      if (!validateTags({tag}, {})) {
        tag = detail::cleanTag(spelled);
        noteTag(spelled, tag.empty() ? std::nullopt : std::optional(tag),
                tag.empty() ? kTagNothingLeft : kTagMadeValid);
        if (tag.empty()) continue;
      }
      // Repeats, including two spellings that clean to the same tag, are dropped without a note.
      if (std::ranges::find(kept, tag) != kept.end()) continue;
      // Each tag past the limit gets its own note.
      if (kept.size() == kMaxTags) {
        noteTag(spelled, std::nullopt, kTagTooMany);
        continue;
      }
      kept.push_back(std::move(tag));
    }
    for (const auto& tag : kept) {
      // known_tags_ stops a tag from being added twice anywhere in the import.
      if (!known_tags_.insert(tag).second) continue;
      if (auto ok = bulk_.AddTag(tag); !ok) return Fail(kWriteError, ok.error());
      ++report_.Tags;
    }
    return kept;
  }

  void noteTag(const std::string& from, std::optional<std::string> to, std::string_view reason) {
    auto& changes = report_.TagChanges;
    // Notes are grouped by the full from, to and reason triple, so the same spelling with a
    // different outcome gets its own entry.
    const auto found = std::ranges::find_if(changes, [&](const TagChange& change) {
      return change.From == from && change.To == to && change.Reason == reason;
    });
    if (found != changes.end()) {
      ++found->Count;
    } else {
      changes.push_back({from, std::move(to), std::string(reason), 1});
    }
  }

  Result<std::string> nextKey(Folder& into) {
    // Each key comes after the folder's last key, so entries keep file order after existing
    // children. last_key is advanced so the next call builds on this key.
    auto key = into.last_key.empty() ? order::Initial() : order::End(into.last_key);
    if (!key) return Fail("error getting current order while importing bookmarks: %w", key.error());
    into.last_key = *key;
    return key;
  }

  // Our own files carry IDs worth keeping, unless the ID is taken: by a row
  // of the database or by an earlier entry of the file, which may not have
  // been written yet.
  Result<std::string> idFor(const Node& node) {
    // IDs are kept only from files in this system's own format and only when well formed.
    if (document_.format != transfer::Format::kSorvane || !looksLikeID(node.id)) return db::NewID();
    // The ID is claimed before the database check. A second entry with the same ID therefore gets
    // a fresh one even if the first was never written.
    if (!kept_ids_.insert(node.id).second) return db::NewID();
    auto taken = bulk_.Exists(node.id, false);
    if (!taken) return Fail("error checking an ID while importing bookmarks: %w", taken.error());
    return *taken ? db::NewID() : node.id;
  }

  static NullInt64 modifiedOf(const Node& node) {
    // An absent time becomes a null value.
    return node.modified ? NullInt64{*node.modified, true, true} : NullInt64{};
  }

  db::Bulk& bulk_;
  const transfer::Document& document_;
  const ImportOptions& options_;
  ImportReport& report_;
  std::unordered_set<std::string> known_tags_;
  std::unordered_set<std::string> kept_ids_;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace

Result<ImportReport> ImportBookmarks(const std::string& file, const ImportOptions& options) {
  // The file's path is part of every error, as the user named it.
  const std::string wrap = fmt::format("error importing {}: %w", file);
  auto document = transfer::ReadFile(file);
  if (!document) return Fail(wrap, document.error());
  // The file is read before the configuration, so an unreadable file fails first.
  auto cfg = detail::operationConfig("error getting config while importing bookmarks: %w");
  if (!cfg) return Fail(cfg.error());

  ImportReport report;
  report.File = file;
  report.Format = transfer::FormatName(document->format);
  report.DryRun = options.DryRun;
  // A dry run fills the report in the same way; only the bulk mode differs.
  auto done = db::WithBulk(options.DB, *cfg, options.DryRun ? db::BulkMode::kDryRun : db::BulkMode::kWrite,
                           [&](db::Bulk& bulk) -> Result<void> {
                             if (auto ok = Importer(bulk, *document, options, report).Run(); !ok) return ok;
                             // In the import's own transaction, so that undo can take it all away again.
                             if (auto ok = detail::recordImport(bulk, report); !ok) {
                               return Fail("error recording history while importing bookmarks: %w", ok.error());
                             }
                             return {};
                           });
  // Errors from the bulk session also carry the file path.
  if (!done) return Fail(wrap, done.error());
  return report;
}

Result<std::string> FindBrowserBookmarks(Browser browser, const std::optional<std::string>& profile) {
  // Any browser other than Firefox and Chrome maps to Chromium.
  const auto which = browser == Browser::kFirefox  ? transfer::Browser::kFirefox
                     : browser == Browser::kChrome ? transfer::Browser::kChrome
                                                   : transfer::Browser::kChromium;
  return transfer::BrowserFile(which, profile);
}

}  // namespace sorvane
