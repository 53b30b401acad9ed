// Exports: every row read in one snapshot, the tree rebuilt in memory and
// written by the transfer module.

#include <unordered_map>

#include "core/frame.hpp"
#include "core/transfer.hpp"
#include "db/import.hpp"
#include "transfer/formats.hpp"

namespace sorvane {

using errors::Fail;
using transfer::Kind;
using transfer::Node;

namespace {

// Rebuilds the nested tree from the flat rows and tag links, and counts the folders and bookmarks
// it turns into nodes. It keeps pointers into `rows`, so those rows must outlive it.
class TreeBuilder {
 public:
  TreeBuilder(const std::vector<db::TreeRow>& rows, const std::vector<db::TagLink>& links) {
    // The rows come by parent and then in manual order, so each list of
    // children is in order as it is filled.
    for (const auto& row : rows) {
      children_[row.ParentID.Valid ? row.ParentID.String : std::string()].push_back(&row);
      // Only folders are indexed by ID, since Folder is the only look-up by ID.
      if (row.IsFolder) by_id_.emplace(row.ID, &row);
    }
    for (const auto& link : links) tags_[link.BookmarkID].push_back(link.Tag);
  }

  Result<std::vector<Node>> Top() { return list(std::string(), 0); }

  // The ID must belong to a folder among the rows, or `at` throws std::out_of_range;
  // ExportBookmarks checks that the folder exists before calling this.
  Result<Node> Folder(const std::string& id) { return node(*by_id_.at(id), 0); }

  // The counts grow only as nodes are built, so after Folder they cover that folder's subtree: a
  // folder holding one subfolder and two bookmarks gives 2 folders and 2 bookmarks.
  std::int64_t Folders() const { return folders_; }
  std::int64_t Bookmarks() const { return bookmarks_; }

 private:
  // A parent's children; the top level is the empty ID, which no row has.
  Result<std::vector<Node>> list(const std::string& parent, int depth) {
    std::vector<Node> nodes;
    const auto found = children_.find(parent);
    if (found == children_.end()) return nodes;
    nodes.reserve(found->second.size());
    for (const db::TreeRow* row : found->second) {
      auto item = node(*row, depth);
      if (!item) return Fail(item.error());
      nodes.push_back(std::move(*item));
    }
    return nodes;
  }

  Result<Node> node(const db::TreeRow& row, int depth) {
    // Top-level rows sit at depth 0 and each folder's children one deeper, so a tree nested as
    // deep as transfer::kMaxDepth fails as a whole with TooDeep.
    if (depth >= transfer::kMaxDepth) return Fail(transfer::TooDeep());
    Node node;
    node.kind = row.IsFolder ? Kind::kFolder : Kind::kBookmark;
    node.id = row.ID;
    node.name = row.Name;
    // A missing modified time or description is left at the Node's default rather than filled in.
    if (row.Modified.Valid) node.modified = row.Modified.Int64;
    if (row.IsFolder) {
      ++folders_;
      auto children = list(row.ID, depth + 1);
      if (!children) return Fail(children.error());
      node.children = std::move(*children);
      return node;
    }
    ++bookmarks_;
    node.url = row.URL.String;
    if (row.Description.Valid) node.description = row.Description.String;
    if (const auto found = tags_.find(row.ID); found != tags_.end()) node.tags = found->second;
    return node;
  }

  std::unordered_map<std::string, std::vector<const db::TreeRow*>> children_;
  std::unordered_map<std::string, const db::TreeRow*> by_id_;
  std::unordered_map<std::string, std::vector<std::string>> tags_;
  std::int64_t folders_ = 0;
  std::int64_t bookmarks_ = 0;
};

}  // namespace

Result<Export> ExportBookmarks(const ExportOptions& options) {
  auto cfg = detail::operationConfig("error getting config while exporting bookmarks: %w");
  if (!cfg) return Fail(cfg.error());
  std::vector<db::TreeRow> rows;
  std::vector<db::TagLink> links;
  // All reads happen inside one read-mode bulk call; rows and links are moved out and the tree is
  // built after WithBulk returns. Even a folder export reads every row, and the builder picks out
  // the subtree.
  auto read = db::WithBulk(options.DB, *cfg, db::BulkMode::kRead, [&](db::Bulk& bulk) -> Result<void> {
    if (options.FolderID.Valid) {
      auto exists = bulk.Exists(options.FolderID.String, true);
      if (!exists) return Fail("error checking the folder while exporting bookmarks: %w", exists.error());
      // A folder that does not exist fails here, before any rows are read.
      if (!*exists) {
        return Fail("folder ID validation failed while exporting bookmarks: %w", errors::Error(ErrFolderNotFound));
      }
    }
    auto got_rows = bulk.Rows();
    if (!got_rows) return Fail("error getting bookmarks while exporting bookmarks: %w", got_rows.error());
    auto got_links = bulk.Links();
    if (!got_links) return Fail("error getting tags while exporting bookmarks: %w", got_links.error());
    rows = std::move(*got_rows);
    links = std::move(*got_links);
    return {};
  });
  if (!read) return Fail(read.error());

  TreeBuilder builder(rows, links);
  std::vector<Node> roots;
  if (options.FolderID.Valid) {
    auto folder = builder.Folder(options.FolderID.String);
    if (!folder) return Fail(folder.error());
    roots.push_back(std::move(*folder));
  } else {
    auto top = builder.Top();
    if (!top) return Fail(top.error());
    roots = std::move(*top);
  }
  Export result;
  const bool json = options.Format == ExportFormat::kJSON;
  // JSON output is tagged with the sorvane format name; any other format is written as HTML.
  result.Text = json ? transfer::WriteJSON(roots) : transfer::WriteHTML(roots);
  result.Format = transfer::FormatName(json ? transfer::Format::kSorvane : transfer::Format::kHTML);
  result.Folders = builder.Folders();
  result.Bookmarks = builder.Bookmarks();
  return result;
}

}  // namespace sorvane
