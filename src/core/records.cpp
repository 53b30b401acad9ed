/*
 * Converts stored bookmark rows into Book values and reaches the config file through the paths
 * module. The config functions come in pairs: the public one runs the internal one on the real
 * system, and the internal one resolves the paths first and returns a wrapped error if any of them
 * fails.
 */
#include "core/sorvane.hpp"
#include "db/db.hpp"
#include "paths/paths.hpp"

namespace sorvane {

using errors::Fail;

// Splits on every comma, with no trimming, and keeps empty pieces: "a,,b" gives {"a", "", "b"},
// and "a," gives {"a", ""}. Only an empty text gives no tags. When no comma is left, comma is npos
// and substr takes the rest.
std::vector<std::string> parseTags(std::string_view text) {
  std::vector<std::string> tags;
  if (text.empty()) return tags;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    tags.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

// Nullable columns become pointers through null::PtrFromNullString; the tags column is a
// comma-joined list that parseTags splits.
Book toBook(const db::BookDTO& row) {
  return Book{
      .ID = row.ID,
      .URL = null::PtrFromNullString(row.URL),
      .Name = row.Name,
      .Description = null::PtrFromNullString(row.Description),
      .ParentID = null::PtrFromNullString(row.ParentID),
      .IsFolder = row.IsFolder,
      .ParentName = null::PtrFromNullString(row.ParentName),
      .Tags = parseTags(row.Tags),
      .Order = row.Order,
  };
}

std::vector<Book> toBooks(const std::vector<db::BookDTO>& rows) {
  std::vector<Book> books;
  books.reserve(rows.size());
  for (const auto& row : rows) books.push_back(toBook(row));
  return books;
}

Result<Config> GetConfig() { return getConfigInternal(sys::System::Real()); }

Result<Config> getConfigInternal(const sys::System& sys) {
  auto path = paths::configInternal(sys);
  if (!path) return Fail("error getting config path while getting config: %w", path.error());
  return config::getConfigInternal(sys, *path);
}

Result<void> UpdateConfig(const std::function<void(Config&)>& update) {
  return updateConfigInternal(sys::System::Real(), update);
}

Result<void> updateConfigInternal(const sys::System& sys, const std::function<void(Config&)>& update) {
  // The folder path is resolved before the config path, and both go to
  // config::updateConfigInternal.
  auto folder = paths::folderInternal(sys);
  if (!folder) return Fail("error getting config folder path while updating config: %w", folder.error());
  auto path = paths::configInternal(sys);
  if (!path) return Fail("error getting config path while updating config: %w", path.error());
  return config::updateConfigInternal(sys, *folder, *path, update);
}

}  // namespace sorvane
