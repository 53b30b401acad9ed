// Firefox's own forms: compressed backups and the live places database.

#include <fmt/format.h>
#include <lz4.h>

#include <unistd.h>
#include <csignal>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "db/places.hpp"
#include "sys/windows.hpp"
#include "transfer/formats.hpp"

namespace sorvane::transfer {

namespace {

using errors::Error;
using errors::Fail;

constexpr size_t kMozLz4Header = 12;
// LZ4 cannot expand a block by more than this factor; a header that claims
// more is damaged, and believing it would allocate without limit.
constexpr size_t kLz4MaxRatio = 255;

constexpr std::int64_t kFolder = 2;
constexpr std::int64_t kSeparator = 3;

std::string_view rootName(std::string_view guid) {
  if (guid == "menu________") return "Bookmarks Menu";
  if (guid == "toolbar_____") return "Bookmarks Toolbar";
  if (guid == "unfiled_____") return "Other Bookmarks";
  if (guid == "mobile______") return "Mobile Bookmarks";
  return {};
}

constexpr std::string_view kScratchPrefix = "sorvane-places-";

bool running(pid_t pid) {
#ifdef _WIN32
  return sys::windows::ProcessRunning(static_cast<std::uint32_t>(pid));
#else
  return ::kill(pid, 0) == 0 || errno != ESRCH;
#endif
}

// Removes the copies that processes which no longer run left behind: a
// process killed while it read its copy had no chance to.
void clearStaleScratch(const std::filesystem::path& base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kScratchPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kScratchPrefix.size());
    pid_t pid = 0;
    const auto [after, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || after == rest.data() + rest.size() || *after != '-' || pid <= 0) continue;
    if (running(pid)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// A fresh folder for the copies, removed with them as soon as they are open
// (Remove), and at the latest when it goes away.
class Scratch {
 public:
  static Result<Scratch> Make() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return Fail(Error::New(ec.message()));
    clearStaleScratch(base);
    std::string pattern = (base / fmt::format("{}{}-XXXXXX", kScratchPrefix, ::getpid())).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      return Fail(Error::New(std::error_code(errno, std::generic_category()).message()));
    return Scratch(pattern);
  }
  Scratch(Scratch&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { Remove(); }
  void Remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
  const std::string& Path() const { return path_; }

 private:
  explicit Scratch(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

Result<void> copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, ec);
  if (ec) return Fail(Error::New(ec.message()));
  return {};
}

// The tree of the places rows: the roots' children become top-level folders
// (the tags root aside), named as Firefox shows them.
Result<Document> buildTree(db::Places& places) {
  std::map<std::int64_t, std::vector<const db::PlacesItem*>> children;
  std::int64_t root = -1;
  for (const auto& item : places.Items) {
    children[item.Parent].push_back(&item);
    if (item.GUID == "root________") root = item.ID;
  }
  std::map<std::int64_t, std::vector<std::string>> tags;
  for (auto& tag : places.Tags) tags[tag.Place].push_back(std::move(tag.Tag));
  std::map<std::int64_t, std::string> descriptions;
  for (auto& description : places.Descriptions) descriptions[description.Item] = std::move(description.Text);

  // Built from the bottom up, by an explicit stack: Firefox sets no limit to
  // nesting.
  const auto convert = [&](const db::PlacesItem& item) {
    Node node;
    node.kind = item.Type == kFolder ? Kind::kFolder : item.Type == kSeparator ? Kind::kSeparator : Kind::kBookmark;
    node.name = item.Title;
    node.url = item.URL;
    const std::int64_t seconds = (item.Modified > 0 ? item.Modified : item.Added) / 1000000;
    if (seconds > 0) node.modified = seconds;
    if (const auto found = tags.find(item.Place); node.kind == Kind::kBookmark && found != tags.end()) {
      node.tags = found->second;
    }
    if (const auto found = descriptions.find(item.ID); found != descriptions.end()) node.description = found->second;
    return node;
  };
  const auto subtree = [&](const db::PlacesItem& top) -> Result<Node> {
    struct Open {
      Node node;
      const std::vector<const db::PlacesItem*>* items;
      size_t next;
    };
    static const std::vector<const db::PlacesItem*> kNone;
    const auto itemsOf = [&](std::int64_t id) {
      const auto found = children.find(id);
      return found == children.end() ? &kNone : &found->second;
    };
    std::vector<Open> open;
    open.push_back({convert(top), itemsOf(top.ID), 0});
    while (true) {
      Open& current = open.back();
      if (open.size() > static_cast<size_t>(kMaxDepth)) {
        return Fail(TooDeep());
      }
      if (current.next == current.items->size()) {
        if (open.size() == 1) return std::move(current.node);
        Node done = std::move(current.node);
        open.pop_back();
        open.back().node.children.push_back(std::move(done));
        continue;
      }
      const db::PlacesItem& item = *(*current.items)[current.next++];
      open.push_back({convert(item), itemsOf(item.ID), 0});
    }
  };

  Document document{Format::kFirefoxPlaces, {}};
  if (root < 0) return document;
  for (const db::PlacesItem* top : children[root]) {
    if (top->GUID == "tags________") continue;
    auto built = subtree(*top);
    if (!built) return Fail(built.error());
    Node folder = std::move(*built);
    if (folder.children.empty()) continue;
    folder.kind = Kind::kFolder;
    if (const auto shown = rootName(top->GUID); !shown.empty()) folder.name = shown;
    document.roots.push_back(std::move(folder));
  }
  return document;
}

}  // namespace

Result<std::string> DecodeMozLz4(std::string_view bytes) {
  if (bytes.size() < kMozLz4Header || bytes.substr(0, kMozLz4Magic.size()) != kMozLz4Magic) {
    return Fail(Error::New("not a mozLz4 file"));
  }
  const auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  const size_t size = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
  const std::string_view block = bytes.substr(kMozLz4Header);
  if (size > block.size() * kLz4MaxRatio + 16 || block.size() > static_cast<size_t>(INT32_MAX)) {
    return Fail(Error::New("damaged LZ4 data"));
  }
  if (size > kMaxFileBytes) {
    return Fail(Error::New(
        fmt::format("the backup unpacks to more than {} MiB, more than any bookmark file", kMaxFileBytes >> 20)));
  }
  std::string out(size, '\0');
  const int written =
      LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()), static_cast<int>(out.size()));
  if (written < 0) return Fail(Error::New("damaged LZ4 data"));
  out.resize(static_cast<size_t>(written));
  return out;
}

Result<Document> ReadPlaces(const std::string& path) {
  auto scratch = Scratch::Make();
  if (!scratch) return Fail("error making a folder for a copy of the places database: %w", scratch.error());
  const std::string copy_path = scratch->Path() + "/places.sqlite";
  if (auto copied = copy(path, copy_path); !copied) {
    return Fail("error copying the places database: %w", copied.error());
  }
  // Changes Firefox has not yet moved into the file wait in its log.
  std::error_code ec;
  if (std::filesystem::exists(path + "-wal", ec)) {
    if (auto copied = copy(path + "-wal", copy_path + "-wal"); !copied) {
      return Fail("error copying the places database: %w", copied.error());
    }
  }
  // The copy holds the whole browsing history: it goes as soon as SQLite
  // has its files open, so that even a killed process leaves it for no
  // longer than the copying took.
  auto places = db::ReadPlacesFile(copy_path, [&] { scratch->Remove(); });
  if (!places) return Fail("error reading the places database: %w", places.error());
  return buildTree(*places);
}

}  // namespace sorvane::transfer
