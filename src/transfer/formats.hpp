#pragma once

// Reading and writing each bookmark file format. ReadFile (read.hpp) picks
// the reader by the file's content; these are its parts.

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "transfer/document.hpp"

namespace sorvane::transfer {

using errors::Result;

// --- bookmark HTML ----------------------------------------------------------------

// Parses the bookmark HTML that browsers export: folders are H3 headings each
// followed by a DL list, links are A elements with HREF (ADD_DATE,
// LAST_MODIFIED and TAGS honoured), a DD after a link is its description, HR
// is a separator. Any HTML5 is accepted as a browser would read it (entities,
// missing end tags, any letter case), in the character set a META element
// declares (Latin-1 labels, and bytes that are not UTF-8 without a
// declaration, as Windows-1252). Errors: "no bookmarks found" when the
// text has neither the bookmark-file doctype nor a single link, folder or
// separator; "folders nested deeper than 1000 levels"; "elements nested
// deeper than 3000 levels"; "the file ends inside a list of bookmarks (a
// </DL> is missing): it may have been cut short"; "the file needs more than
// 160 MiB to read, far more than a bookmark file".
Result<Document> ParseHTML(std::string_view text);

// The bookmark HTML of `roots`, which browsers import: the bookmark-file
// doctype, folders, links with ADD_DATE/LAST_MODIFIED (the modified time)
// and TAGS, descriptions in DD. Separators become HR.
std::string WriteHTML(const std::vector<Node>& roots);

// --- JSON -------------------------------------------------------------------------

// Parses a JSON bookmark file: Chromium's Bookmarks file (its roots become
// top-level folders), a Firefox backup (its menu, toolbar, other and mobile
// roots become top-level folders; the tags folder is left out, since each
// bookmark carries its tags), or the system's own export. Empty browser roots
// are left out. Errors: the JSON parser's message ("unexpected end of JSON
// input" for a truncated file), "not a Chromium, Firefox or Sorvane bookmark
// file", "folders nested deeper than 1000 levels".
Result<Document> ParseJSON(std::string_view text);

// The system's own JSON export of `roots`: every field of every item, IDs
// and modified times included, with the order of the items as their order
// in the file. Two spaces of indentation; the same tree always gives the
// same bytes.
std::string WriteJSON(const std::vector<Node>& roots);

// --- Firefox ----------------------------------------------------------------------

inline constexpr std::string_view kMozLz4Magic{"mozLz40\0", 8};

// The JSON inside a Firefox .jsonlz4 backup: the magic "mozLz40\0", the
// decompressed size (32 bits, little-endian) and one LZ4 block. The size is
// checked against what the block could hold and against kMaxFileBytes before
// anything is allocated. Errors: "not a mozLz4 file", "damaged LZ4 data",
// "the backup unpacks to more than 64 MiB, more than any bookmark file".
Result<std::string> DecodeMozLz4(std::string_view bytes);

// The bookmarks of a Firefox places.sqlite: a copy of the file (and its
// write-ahead log, where there is one) is made in a fresh temporary folder
// and opened read-only, since a running Firefox locks the original; the copy
// is removed as soon as it is open, and copies that killed processes left
// are removed by the next read. Tags come from Firefox's tag folders.
// Errors: those of copying and of reading the copy, each naming the step.
Result<Document> ReadPlaces(const std::string& path);

}  // namespace sorvane::transfer
