#pragma once

// Bringing a browser's bookmarks in and taking everything out again.
//
// An import lands whole or not at all: one transaction on one connection.
//
// The system's own JSON imported into an empty database (and not into a
// folder) is a restore: every entry comes back as exported, duplicates and
// same-named folders included, with its ID and time. Every other import
// merges, and never adds what is already there, so importing a file twice
// adds nothing the second time:
//  - a folder goes into the folder of the same name that already stands in
//    its destination (or was made earlier in the same import), else it is
//    made;
//  - a bookmark whose URL already stands in its destination folder is a
//    duplicate and is skipped.
// The file's order becomes the manual order: each item goes after those
// already in its folder.
//
// Nothing is left out silently; the report counts every change:
//  - names, descriptions, URLs and tags are cleaned by one rule whatever the
//    format (import_rules.hpp): control characters become U+FFFD (white
//    space a space in names, kept in descriptions); URLs lose what browsers
//    strip before reading them (spaces and controls at either end, tabs and
//    line breaks anywhere);
//  - separators, javascript: and data: links, place: queries, links without
//    a URL and URLs longer than 2048 bytes are skipped;
//  - a link without a name is named by its URL; a folder without a name is
//    named "Untitled"; names longer than 2048 bytes and descriptions longer
//    than 4096 bytes are cut at a character boundary; folder descriptions,
//    which folders do not carry here, are left off;
//  - a tag the tag rules refuse is made valid: accents are taken off letters
//    (é -> e, ﬁ -> fi), every run of other characters outside A-Z, a-z, 0-9,
//    "-" and "_" becomes one "-" between the characters kept (none at either
//    end), and the result is cut to 128 bytes; letter case is kept. A tag
//    with nothing left is left off, and so is every tag after the 24th of a
//    bookmark. Two tags that become the same are kept once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sorvane.hpp"

namespace sorvane {

struct ImportOptions {
  NullString DB;
  NullString ParentID;  // the folder to import into; the top level when not Valid
  bool DryRun = false;  // everything as for real, then rolled back
  // Called now and then while entries are imported, with the entries done
  // and the entries in the file.
  std::function<void(std::int64_t done, std::int64_t total)> Progress;

  ImportOptions& WithDB(std::string db) {
    DB = NullString{std::move(db), true, true};
    return *this;
  }
  ImportOptions& WithParentID(std::string id) {
    ParentID = NullString{std::move(id), true, true};
    return *this;
  }
  ImportOptions& WithDryRun(bool dry_run) {
    DryRun = dry_run;
    return *this;
  }
  ImportOptions& WithProgress(std::function<void(std::int64_t, std::int64_t)> progress) {
    Progress = std::move(progress);
    return *this;
  }
};
inline ImportOptions DefaultImportOptions() { return {}; }

// A number of entries and why they were skipped or changed.
struct ImportCount {
  std::string Reason;
  std::int64_t Count = 0;

  friend bool operator==(const ImportCount&, const ImportCount&) = default;
};

// One tag as the file spelled it and what became of it on how many bookmarks.
struct TagChange {
  std::string From;
  std::optional<std::string> To;  // absent: left off
  std::string Reason;
  std::int64_t Count = 0;

  friend bool operator==(const TagChange&, const TagChange&) = default;
};

struct ImportReport {
  std::string File;
  std::string Format;  // the format the file was read as ("Chromium bookmarks", ...)
  std::string Rule;    // "restore" or "merge" (see above)
  bool DryRun = false;
  std::int64_t Folders = 0;           // folders made
  std::int64_t Bookmarks = 0;         // bookmarks added
  std::int64_t Tags = 0;              // tags new to the database
  std::int64_t Duplicates = 0;        // bookmarks whose URL already stood in their folder
  std::vector<ImportCount> Skipped;   // entries left out, by reason, in order of first occurrence
  std::vector<ImportCount> Changed;   // entries kept with a change, by reason
  std::vector<TagChange> TagChanges;  // in order of first occurrence

  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

// Imports the bookmarks of `file` (any format transfer::ReadFile reads).
// Errors: "error importing %s: %w" with the file's path, around the reading
// error or "error while running a bulk transaction: %w" and the rest of the
// storage layer's chain; "parent ID validation failed while importing
// bookmarks: %w" around ErrFolderNotFound for a ParentID that names no
// folder; "error getting config while importing bookmarks: %w". On any error
// the database is as it was.
Result<ImportReport> ImportBookmarks(const std::string& file, const ImportOptions& options = {});

enum class Browser { kChromium, kChrome, kFirefox };

// The bookmark file of a browser's profile (transfer::BrowserFile): the
// given profile folder, or the browser's default profile.
Result<std::string> FindBrowserBookmarks(Browser browser, const std::optional<std::string>& profile);

enum class ExportFormat { kHTML, kJSON };

struct ExportOptions {
  NullString DB;
  NullString FolderID;  // only this folder and everything below it
  ExportFormat Format = ExportFormat::kHTML;

  ExportOptions& WithDB(std::string db) {
    DB = NullString{std::move(db), true, true};
    return *this;
  }
  ExportOptions& WithFolderID(std::string id) {
    FolderID = NullString{std::move(id), true, true};
    return *this;
  }
  ExportOptions& WithFormat(ExportFormat format) {
    Format = format;
    return *this;
  }
};
inline ExportOptions DefaultExportOptions() { return {}; }

struct Export {
  std::string Text;    // the file's content
  std::string Format;  // as reports name it: "bookmark HTML", "Sorvane JSON"
  std::int64_t Folders = 0;
  std::int64_t Bookmarks = 0;
};

// The bookmark HTML browsers import, or the system's own JSON that holds
// everything it stores (IDs, names, URLs, descriptions, tags, modified times;
// the order of items is their order in the file). The same database always
// gives the same bytes. Errors: "folder ID validation failed while exporting
// bookmarks: %w" around ErrFolderNotFound, "folders nested deeper than 1000
// levels", "error getting config while exporting bookmarks: %w", and the
// storage layer's.
Result<Export> ExportBookmarks(const ExportOptions& options = {});

}  // namespace sorvane
