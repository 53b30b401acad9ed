/*
 * Checks reading bookmark files and finding browser profiles against real files in a temporary
 * folder that each test gets afresh. ReadFile is given paths whose content, not name, decides the
 * format, and a Firefox places database built from kPlaces whose tree is compared through Outline.
 * browserFileInternal is driven through a FakeSystem whose home, operating system and environment
 * decide where each browser's profile is sought, and each failure is checked by its exact message.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "outline.hpp"
#include "support/fake_system.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "transfer/formats.hpp"
#include "transfer/read.hpp"

namespace sorvane::transfer {
namespace {

using testing::Outline;

// The part of Firefox's schema that bookmarks live in, with a menu holding a
// tagged link and a separator, a toolbar folder, two tags and an annotation.
constexpr const char* kPlaces = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER,
  position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER,
  lastModified INTEGER, guid TEXT);
CREATE TABLE moz_anno_attributes (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL);
CREATE TABLE moz_items_annos (id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, anno_attribute_id INTEGER,
  content LONGVARCHAR);
INSERT INTO moz_places VALUES (1, 'https://a.example/', 'A'), (2, 'https://b.example/', 'B');
INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded, lastModified, guid) VALUES
  (1, 2, NULL, 0, 0, '', 1, 1, 'root________'),
  (2, 2, NULL, 1, 0, 'menu', 1, 1, 'menu________'),
  (3, 2, NULL, 1, 1, 'toolbar', 1, 1, 'toolbar_____'),
  (4, 2, NULL, 1, 2, 'tags', 1, 1, 'tags________'),
  (5, 2, NULL, 1, 3, 'unfiled', 1, 1, 'unfiled_____'),
  (6, 2, NULL, 1, 4, 'mobile', 1, 1, 'mobile______'),
  (11, 3, NULL, 2, 1, NULL, 1700000002000000, 0, 'sep_________'),
  (10, 1, 1, 2, 0, 'A', 1700000000000000, 1700000001000000, 'a___________'),
  (12, 2, NULL, 3, 0, 'Folder', 1700000003000000, 0, 'folder______'),
  (13, 1, 2, 12, 0, NULL, 1700000004000000, 0, 'b___________'),
  (20, 2, NULL, 4, 0, 'news', 1, 1, 'tag1________'),
  (21, 1, 1, 20, 0, NULL, 1, 1, 'tag1link____'),
  (22, 2, NULL, 4, 1, 'Web Dev', 1, 1, 'tag2________'),
  (23, 1, 1, 22, 0, NULL, 1, 1, 'tag2link____');
INSERT INTO moz_anno_attributes VALUES (1, 'bookmarkProperties/description');
INSERT INTO moz_items_annos VALUES (1, 10, 1, 'About A');
)";

// Times in the database are microseconds and show as seconds, so 1700000001000000 gives
// @1700000001. The separator's lastModified is 0, so its dateAdded shows instead. Bookmark 13 has
// no title, so its line is four spaces of depth-2 indent, an empty name, then " <". The tag
// folders' links to place 1 become the tags on A. The tags, unfiled and mobile roots add no lines.
constexpr std::string_view kPlacesOutline =
    "[Bookmarks Menu]\n"
    "  A <https://a.example/> #Web Dev #news @1700000001 | About A\n"
    "  ---- @1700000002\n"
    "[Bookmarks Toolbar]\n"
    "  [Folder] @1700000003\n"
    "     <https://b.example/> @1700000004\n";

// Each test gets its own temporary folder through this member.
class ReadTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(ReadTest, PlacesAreReadFromACopyWhileFirefoxHoldsTheFile) {
  const std::string places = dir_.File("places.sqlite");
  testing::WriteFile(places, "");
  testing::ExecSQL(places, kPlaces);

  // Firefox keeps the file open with an exclusive lock and recent changes in
  // its write-ahead log.
  sqlite3* firefox = nullptr;
  // A second connection stands in for the running browser and keeps its lock until after ReadFile
  // returns.
  ASSERT_EQ(sqlite3_open(places.c_str(), &firefox), SQLITE_OK);
  // With automatic checkpoints off, the new row under the unfiled root stays only in the
  // write-ahead log.
  ASSERT_EQ(sqlite3_exec(firefox,
                         "PRAGMA locking_mode = EXCLUSIVE; PRAGMA wal_autocheckpoint = 0; "
                         "INSERT INTO moz_places VALUES (3, 'https://recent.example/', 'R'); "
                         "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES "
                         "(30, 1, 3, 5, 0, 'Recent', 'recent______');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Without the -wal file the test would not show that the read sees the logged row.
  ASSERT_TRUE(testing::Exists(places + "-wal"));

  auto document = ReadFile(places);
  // Closed only after the read, so the lock is held for the whole of ReadFile.
  sqlite3_close(firefox);
  ASSERT_TRUE(document) << document.error().Message();
  EXPECT_EQ(document->format, Format::kFirefoxPlaces);
  // The row that exists only in the log must appear under Other Bookmarks.
  EXPECT_EQ(Outline(document->roots), std::string(kPlacesOutline) +
                                          "[Other Bookmarks]\n"
                                          "  Recent <https://recent.example/>\n");
}

// Each file name suggests another format than its content. The second case puts non-ASCII bytes
// and whitespace before the JSON, and the format is still detected.
TEST_F(ReadTest, TheFormatIsToldByContentNotByName) {
  const struct {
    const char* name;
    std::string content;
    Format format;
  } cases[] = {
      {"bookmarks.json", "<DT><A HREF=\"https://x/\">x</A>", Format::kHTML},
      {"export.html", "\xEF\xBB\xBF \n{\"format\": \"sorvane-bookmarks\", \"children\": []}", Format::kSorvane},
      {"Bookmarks", "{\"roots\": {}}", Format::kChromium},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(dir_.File(c.name), c.content);
    auto document = ReadFile(dir_.File(c.name));
    ASSERT_TRUE(document) << document.error().Message();
    EXPECT_EQ(document->format, c.format);
  }

  const std::string sorvane_db = dir_.File("bookmarks.db");
  testing::WriteFile(sorvane_db, "");
  testing::ExecSQL(sorvane_db, "CREATE TABLE bookmarks (id TEXT)");
  // An SQLite file is read as a places database whatever its tables, so one lacking moz_bookmarks
  // fails with SQLite's own message after the prefix.
  EXPECT_EQ(ReadFile(sorvane_db).error().Message(), "error reading the places database: no such table: moz_bookmarks");
  // A missing file and a folder give different read errors.
  EXPECT_EQ(ReadFile(dir_.File("missing.html")).error().Message(), "error reading file: No such file or directory");
  EXPECT_EQ(ReadFile(dir_.Path()).error().Message(), "error reading file: it is a folder, not a file");
}

// A home folder with browser profiles where the browsers put them.
class ProfileTest : public ReadTest {
 protected:
  // The fake home is set before Get is called, so the profile folders are sought inside the
  // temporary folder.
  ProfileTest() {
    fake_.home = dir_.Path();
    sys_ = fake_.Get();
  }
  // Creates the parent folders and a small file, and returns the full path so it can be compared
  // with the lookup's result.
  std::string make(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(dir_.File(path)).parent_path());
    testing::WriteFile(dir_.File(path), "x");
    return dir_.File(path);
  }

  testing::FakeSystem fake_;
  sys::System sys_;
};

TEST_F(ProfileTest, DefaultProfilesAreFoundWhereBrowsersKeepThem) {
  // With no profile present, the error names the default Chromium folder under the home.
  EXPECT_EQ(browserFileInternal(sys_, Browser::kChromium, std::nullopt).error().Message(),
            "no Chromium profile at " + dir_.File(".config/chromium"));

  const std::string chromium = make(".config/chromium/Default/Bookmarks");
  EXPECT_EQ(browserFileInternal(sys_, Browser::kChromium, std::nullopt), chromium);
  // A snap's Chromium keeps its profile in the snap's folder, which wins.
  const std::string snap = make("snap/chromium/common/chromium/Default/Bookmarks");
  // Both the snap folder and the .config folder now hold a profile; the snap one is chosen.
  EXPECT_EQ(browserFileInternal(sys_, Browser::kChromium, std::nullopt), snap);
  const std::string chrome = make("elsewhere/google-chrome/Default/Bookmarks");
  fake_.env["XDG_CONFIG_HOME"] = dir_.File("elsewhere");
  // A system is built after XDG_CONFIG_HOME is set, and Chrome is then sought under that folder
  // instead of .config.
  EXPECT_EQ(browserFileInternal(fake_.Get(), Browser::kChrome, std::nullopt), chrome);

  // Firefox: the profile an installation names as its default wins over the
  // one marked Default=1.
  make(".mozilla/firefox/abc.old/places.sqlite");
  const std::string firefox = make(".mozilla/firefox/Profiles/xyz.default-release/places.sqlite");
  testing::WriteFile(dir_.File(".mozilla/firefox/profiles.ini"),
                     "[Profile1]\nName=old\nIsRelative=1\nPath=abc.old\nDefault=1\n\n"
                     "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/xyz.default-release\n\n"
                     "[Install4F96D1932A9F858E]\nDefault=Profiles/xyz.default-release\nLocked=1\n");
  // Profile1 carries Default=1, but the install section names the other path, and that path is
  // returned.
  EXPECT_EQ(browserFileInternal(sys_, Browser::kFirefox, std::nullopt), firefox);
  // Without an install section, the profile marked Default=1 is used. IsRelative=0 makes its Path
  // an absolute folder taken as written.
  testing::WriteFile(dir_.File(".mozilla/firefox/profiles.ini"),
                     "[Profile0]\nIsRelative=1\nPath=Profiles/xyz.default-release\n\n"
                     "[Profile1]\nIsRelative=0\nPath=" +
                         dir_.File(".mozilla/firefox/abc.old") + "\nDefault=1\n");
  EXPECT_EQ(browserFileInternal(sys_, Browser::kFirefox, std::nullopt),
            dir_.File(".mozilla/firefox/abc.old/places.sqlite"));
}

// profiles.ini and installs.ini live under .config/mozilla/firefox here, not .mozilla/firefox.
TEST_F(ProfileTest, CurrentFirefoxKeepsProfilesInTheConfigurationFolder) {
  // profiles.ini marks one profile; installs.ini names another as the
  // installation's default, which wins.
  make(".config/mozilla/firefox/abc.old/places.sqlite");
  const std::string firefox = make(".config/mozilla/firefox/Profiles/xyz.default-release/places.sqlite");
  testing::WriteFile(dir_.File(".config/mozilla/firefox/profiles.ini"),
                     "[Profile1]\nIsRelative=1\nPath=abc.old\nDefault=1\n\n"
                     "[Profile0]\nIsRelative=1\nPath=Profiles/xyz.default-release\n");
  testing::WriteFile(dir_.File(".config/mozilla/firefox/installs.ini"),
                     "[4F96D1932A9F858E]\nDefault=Profiles/xyz.default-release\nLocked=1\n");
  EXPECT_EQ(browserFileInternal(sys_, Browser::kFirefox, std::nullopt), firefox);
}

// A given folder has its browser's file name appended, and a given file is returned as is.
TEST_F(ProfileTest, AGivenProfileIsAFolderOrTheFileItself) {
  const std::string file = make("profile/Bookmarks");
  EXPECT_EQ(browserFileInternal(sys_, Browser::kChrome, dir_.File("profile")), file);
  EXPECT_EQ(browserFileInternal(sys_, Browser::kChrome, file), file);
  // The folder exists but holds no places.sqlite, so the error differs from the one for a missing
  // path.
  EXPECT_EQ(browserFileInternal(sys_, Browser::kFirefox, dir_.File("profile")).error().Message(),
            "no places.sqlite in " + dir_.File("profile"));
  EXPECT_EQ(browserFileInternal(sys_, Browser::kFirefox, dir_.File("nowhere")).error().Message(),
            "no Firefox profile at " + dir_.File("nowhere"));
  std::filesystem::create_directories(dir_.File(".mozilla/firefox"));
  // A Firefox folder without a usable profiles.ini yields the "no default profile" error.
  EXPECT_EQ(browserFileInternal(sys_, Browser::kFirefox, std::nullopt).error().Message(),
            "no default profile in " + dir_.File(".mozilla/firefox"));
}

// Each case sets only the operating system, home and environment. The expected message shows the
// folder searched: LOCALAPPDATA or APPDATA replaces the home-based folder when set. An unknown
// system gives its own error.
TEST(ProfileFoldersTest, OtherSystemsKeepProfilesInTheirOwnPlaces) {
  // Nothing is there on this machine, so the error names where it looked.
  const struct {
    const char* os;
    Browser browser;
    std::map<std::string, std::string> env;
    std::string looked;
  } cases[] = {
      {"darwin", Browser::kChrome, {}, "no Chrome profile at /Users/u/Library/Application Support/Google/Chrome"},
      {"darwin", Browser::kChromium, {}, "no Chromium profile at /Users/u/Library/Application Support/Chromium"},
      {"darwin", Browser::kFirefox, {}, "no Firefox profile at /Users/u/Library/Application Support/Firefox"},
      {"windows", Browser::kChrome, {}, "no Chrome profile at C:\\Users\\u\\AppData\\Local\\Google\\Chrome\\User Data"},
      {"windows",
       Browser::kChromium,
       {{"LOCALAPPDATA", "D:\\Local"}},
       "no Chromium profile at D:\\Local\\Chromium\\User Data"},
      {"windows",
       Browser::kFirefox,
       {{"APPDATA", "D:\\Roaming"}},
       "no Firefox profile at D:\\Roaming\\Mozilla\\Firefox"},
      {"plan9", Browser::kFirefox, {}, "Unsupported operating system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.looked);
    testing::FakeSystem fake;
    fake.os = c.os;
    // Windows cases get a drive-letter home so the expected paths use backslashes throughout.
    fake.home = std::string(c.os) == "windows" ? "C:\\Users\\u" : "/Users/u";
    fake.env = c.env;
    auto found = browserFileInternal(fake.Get(), c.browser, std::nullopt);
    // Asserted before reading the error, so error() is only called on a failed result.
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().Message(), c.looked);
  }
}

}  // namespace
}  // namespace sorvane::transfer
