#pragma once

// Reading Firefox's bookmark database (places.sqlite): the storage layer is
// the one place that talks to SQLite, also when the file is not ours.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/error.hpp"

namespace sorvane::db {

// One row of moz_bookmarks, with its URL from moz_places.
struct PlacesItem {
  std::int64_t ID = 0;
  std::int64_t Parent = 0;
  std::int64_t Type = 0;  // 1 bookmark, 2 folder, 3 separator
  std::string Title;
  std::string URL;
  std::string GUID;
  std::int64_t Added = 0;     // microseconds since 1970
  std::int64_t Modified = 0;  // microseconds since 1970
  std::int64_t Place = 0;     // moz_places ID, 0 for folders and separators
};

struct PlacesTag {
  std::int64_t Place = 0;
  std::string Tag;
};

struct PlacesDescription {
  std::int64_t Item = 0;
  std::string Text;
};

struct Places {
  std::vector<PlacesItem> Items;                // by parent, then position
  std::vector<PlacesTag> Tags;                  // by place, then tag
  std::vector<PlacesDescription> Descriptions;  // older profiles keep them as annotations
};

// Reads every bookmark of the places database at `path`, opened read-only,
// and calls `opened` once its files are open and its schema read (a caller
// reading a copy may remove it then). The file's schema is not trusted: the
// tables read must be real tables, and the reading stops past a budget of
// time and memory. Errors: SQLite's message for a file that cannot be
// opened or read ("no such table: moz_bookmarks"), "moz_bookmarks is a view,
// not a table", "reading the places database took too long", "reading the
// places database needed too much memory".
errors::Result<Places> ReadPlacesFile(const std::string& path, const std::function<void()>& opened = {});

}  // namespace sorvane::db
