/*
 * Tests the JSON bookmark formats: Chromium's Bookmarks file, Firefox backups as plain or
 * mozLz4-compressed JSON, and Sorvane's own export. ParseJSON reads JSON text. ParseBytes also
 * unwraps the compressed header and reports an empty file, and both return a document whose format
 * and roots are checked, mostly through Outline. The writer test pins WriteJSON's exact layout and
 * requires it to read back equal. A last test fixes DateTimeText and ParseDateTime against
 * SQLite-style date text.
 */
#include <gtest/gtest.h>
#include <lz4.h>

#include "outline.hpp"
#include "transfer/formats.hpp"
#include "transfer/read.hpp"

namespace sorvane::transfer {
namespace {

using testing::Outline;

// Chromium's Bookmarks file as Chromium writes it: times in microseconds
// since 1601, members Chromium adds that mean nothing here, an empty root.
constexpr std::string_view kChromium = R"({
   "checksum": "a1b2c3",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13345678901234567",
            "date_last_used": "0",
            "guid": "7f1c0000-0000-4000-8000-000000000001",
            "id": "5",
            "meta_info": { "power_bookmark_meta": "", "children": [ { "name": "not an entry" } ] },
            "name": "Ünïcode ☺",
            "type": "url",
            "url": "https://u.example/"
         }, {
            "children": [ {
               "date_added": "13345678902000000",
               "guid": "7f1c0000-0000-4000-8000-000000000003",
               "id": "7",
               "name": "Inner",
               "type": "url",
               "url": "https://inner.example/"
            } ],
            "date_added": "13345678900000000",
            "date_modified": "13345678999000000",
            "guid": "7f1c0000-0000-4000-8000-000000000002",
            "id": "6",
            "name": "Nested",
            "type": "folder"
         } ],
         "date_added": "13345678800000000",
         "date_modified": "0",
         "guid": "0bc5d13f-2cba-5d74-951f-3f233fe6c908",
         "id": "1",
         "name": "Bookmarks bar",
         "type": "folder"
      },
      "other": {
         "children": [ { "date_added": "0", "id": "8", "name": "", "type": "url", "url": "https://other.example/" } ],
         "date_added": "13345678800000000",
         "id": "2",
         "name": "",
         "type": "folder"
      },
      "synced": { "children": [ ], "id": "3", "name": "Mobile bookmarks", "type": "folder" }
   },
   "sync_metadata": "CgYIABAAGAA=",
   "version": 1
}
)";

// A Firefox backup: the menu with a description, a separator and a place:
// query; the toolbar with a folder; the tags folder (left out); an empty
// mobile root.
constexpr std::string_view kFirefox = R"({"guid":"root________","title":"","index":0,"dateAdded":1700000000000000,
"lastModified":1700000001000000,"id":1,"typeCode":2,"type":"text/x-moz-place-container","root":"placesRoot","children":[
{"guid":"menu________","title":"menu","index":0,"dateAdded":1700000000000000,"lastModified":1700000001000000,"id":2,
 "typeCode":2,"type":"text/x-moz-place-container","root":"bookmarksMenuFolder","children":[
  {"guid":"aaaaaaaaaaaa","title":"Mozilla","index":0,"dateAdded":1700000002000000,"lastModified":1700000003000000,"id":7,
   "typeCode":1,"tags":"mozilla,Web Browsers","type":"text/x-moz-place","uri":"https://www.mozilla.org/",
   "annos":[{"name":"bookmarkProperties/description","flags":0,"expires":4,"value":"The maker"}]},
  {"guid":"bbbbbbbbbbbb","title":"","index":1,"dateAdded":1700000004000000,"id":8,"typeCode":3,
   "type":"text/x-moz-place-separator"},
  {"guid":"cccccccccccc","title":"Recent Tags","index":2,"id":9,"typeCode":1,"type":"text/x-moz-place",
   "uri":"place:type=6&sort=14&maxResults=10"}]},
{"guid":"toolbar_____","title":"toolbar","index":1,"id":3,"typeCode":2,"type":"text/x-moz-place-container",
 "root":"toolbarFolder","children":[
  {"guid":"dddddddddddd","title":"Dev","index":0,"dateAdded":1700000005000000,"lastModified":1700000006000000,"id":10,
   "typeCode":2,"type":"text/x-moz-place-container","children":[
    {"guid":"eeeeeeeeeeee","title":"MDN","index":0,"dateAdded":1700000007000000,"id":11,"typeCode":1,
     "type":"text/x-moz-place","uri":"https://developer.mozilla.org/"}]}]},
{"guid":"tags________","title":"tags","index":2,"id":4,"typeCode":2,"type":"text/x-moz-place-container",
 "root":"tagsFolder","children":[{"guid":"ffffffffffff","title":"mozilla","index":0,"id":12,"typeCode":2,
  "type":"text/x-moz-place-container","children":[{"guid":"gggggggggggg","index":0,"id":13,"typeCode":1,
  "type":"text/x-moz-place","uri":"https://www.mozilla.org/"}]}]},
{"guid":"unfiled_____","title":"unfiled","index":3,"id":5,"typeCode":2,"type":"text/x-moz-place-container",
 "root":"unfiledBookmarksFolder","children":[{"guid":"hhhhhhhhhhhh","title":"Loose","index":0,"id":14,"typeCode":1,
  "type":"text/x-moz-place","uri":"https://loose.example/"}]},
{"guid":"mobile______","title":"mobile","index":4,"id":6,"typeCode":2,"type":"text/x-moz-place-container",
 "root":"mobileFolder"}]}
)";

// The menu, toolbar and unfiled roots get browser-style names, while the tags root and the empty
// mobile root are left out. Times are whole seconds from microseconds, lastModified when present
// else dateAdded: the separator's 1700000004000000 gives @1700000004. The description comes from
// the bookmarkProperties/description annotation, and place: queries stay as links.
constexpr std::string_view kFirefoxOutline =
    "[Bookmarks Menu] @1700000001\n"
    "  Mozilla <https://www.mozilla.org/> #mozilla #Web Browsers @1700000003 | The maker\n"
    "  ---- @1700000004\n"
    "  Recent Tags <place:type=6&sort=14&maxResults=10>\n"
    "[Bookmarks Toolbar]\n"
    "  [Dev] @1700000006\n"
    "    MDN <https://developer.mozilla.org/> @1700000007\n"
    "[Other Bookmarks]\n"
    "  Loose <https://loose.example/>\n";

// A .jsonlz4 file as Firefox writes it.
std::string mozLz4(std::string_view json) {
  // Sized by LZ4_compressBound, the most a block can grow, then trimmed to the size actually
  // written.
  std::string block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(json.size()))), '\0');
  const int size =
      LZ4_compress_default(json.data(), block.data(), static_cast<int>(json.size()), static_cast<int>(block.size()));
  block.resize(static_cast<size_t>(size));
  // An 8-byte magic including its NUL, which the length argument keeps, then the decompressed
  // length as 4 little-endian bytes, then the raw LZ4 block.
  std::string out("mozLz40\0", 8);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((json.size() >> shift) & 0xFF);
  return out + block;
}

TEST(JSONTest, ChromiumRootsBecomeTopLevelFolders) {
  // The bar shows date_added because its date_modified is 0, and the nameless other root gets a
  // default name. The empty synced root is dropped, and meta_info's children are not entries.
  // Microseconds truncate: 13345678800000000 gives 1701205200.
  auto document = ParseJSON(kChromium);
  ASSERT_TRUE(document) << document.error().Message();
  EXPECT_EQ(document->format, Format::kChromium);
  // 13345678901234567 microseconds after 1601 is 1701205301 seconds after 1970.
  EXPECT_EQ(Outline(document->roots),
            "[Bookmarks bar] @1701205200\n"
            "  Ünïcode ☺ <https://u.example/> @1701205301\n"
            "  [Nested] @1701205399\n"
            "    Inner <https://inner.example/> @1701205302\n"
            "[Other bookmarks] @1701205200\n"
            "   <https://other.example/>\n");
}

TEST(JSONTest, FirefoxBackupsPlainAndCompressed) {
  auto plain = ParseJSON(kFirefox);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->format, Format::kFirefoxJSON);
  EXPECT_EQ(Outline(plain->roots), kFirefoxOutline);

  // ParseBytes recognises the compressed header and decompresses before parsing.
  auto compressed = ParseBytes(mozLz4(kFirefox));
  ASSERT_TRUE(compressed) << compressed.error().Message();
  EXPECT_EQ(Outline(compressed->roots), kFirefoxOutline);

  std::string damaged = mozLz4(kFirefox);
  // Half the bytes leave a truncated LZ4 block.
  damaged.resize(damaged.size() / 2);
  EXPECT_EQ(ParseBytes(damaged).error().Message(), "damaged LZ4 data");
  // Byte 11 is the top byte of the little-endian length, so 0x7f there claims at least 0x7f000000
  // bytes, refused with the same message as truncation.
  std::string boastful = mozLz4(kFirefox);
  boastful[11] = '\x7f';  // claims nearly 2 GiB
  EXPECT_EQ(ParseBytes(boastful).error().Message(), "damaged LZ4 data");
}

TEST(JSONTest, OwnExportKeepsEverythingAndReadsBack) {
  // Covers escaping, a description's outer spaces, an upper-case tag, an explicit zero time, an
  // empty folder and non-ASCII text, all of which must come back unchanged.
  std::vector<Node> roots(2);
  roots[0].kind = Kind::kFolder;
  roots[0].id = "11111111-1111-4111-8111-111111111111";
  roots[0].name = "Folder <&>";
  roots[0].modified = 1700000000;
  roots[0].children.resize(2);
  roots[0].children[0].id = "22222222-2222-4222-8222-222222222222";
  roots[0].children[0].name = "Quote \" and \\ and\nbreak";
  roots[0].children[0].url = "https://x.example/?a=1&b=2";
  roots[0].children[0].description = "  spaced  ";
  roots[0].children[0].tags = {"a", "B"};
  roots[0].children[0].modified = 0;
  roots[0].children[1].kind = Kind::kFolder;
  roots[0].children[1].name = "Empty";
  roots[1].name = "中文";
  roots[1].url = "https://top.example/";

  const std::string text = WriteJSON(roots);
  EXPECT_EQ(text,
            "{\n"
            "  \"format\": \"sorvane-bookmarks\",\n"
            "  \"version\": 1,\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"type\": \"folder\",\n"
            "      \"id\": \"11111111-1111-4111-8111-111111111111\",\n"
            "      \"name\": \"Folder \\u003c\\u0026\\u003e\",\n"
            "      \"modified\": \"2023-11-14 22:13:20\",\n"
            "      \"children\": [\n"
            "        {\n"
            "          \"type\": \"bookmark\",\n"
            "          \"id\": \"22222222-2222-4222-8222-222222222222\",\n"
            "          \"name\": \"Quote \\\" and \\\\ and\\nbreak\",\n"
            "          \"modified\": \"1970-01-01 00:00:00\",\n"
            "          \"url\": \"https://x.example/?a=1\\u0026b=2\",\n"
            "          \"description\": \"  spaced  \",\n"
            "          \"tags\": [\"a\", \"B\"]\n"
            "        },\n"
            "        {\n"
            "          \"type\": \"folder\",\n"
            "          \"name\": \"Empty\",\n"
            "          \"children\": []\n"
            "        }\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"bookmark\",\n"
            "      \"name\": \"中文\",\n"
            "      \"url\": \"https://top.example/\",\n"
            "      \"tags\": []\n"
            "    }\n"
            "  ]\n"
            "}\n");
  auto again = ParseBytes(text);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->format, Format::kSorvane);
  // Compared as Node values, not outlines, so every field must survive.
  EXPECT_EQ(again->roots, roots);
}

TEST(JSONTest, BrokenOrForeignJSONIsRefused) {
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"cut in half", std::string(kChromium.substr(0, kChromium.size() / 2)), "unexpected end of JSON input"},
      {"not JSON", "{\"roots\": nope}",
       "parse error at line 1, column 12: syntax error while parsing value - invalid literal; last read: '\"roots\": "
       "no'"},
      {"another JSON", R"({"name": "package", "version": "1.0"})", "not a Chromium, Firefox or Sorvane bookmark file"},
      {"an array", "[1, 2, {\"children\": []}]", "not a Chromium, Firefox or Sorvane bookmark file"},
      {"empty", " \n", "the file is empty"},
  };
  // Each refusal's message is compared whole, including the JSON parser's own text for the syntax
  // error; an array is valid JSON but still not a bookmark file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = ParseBytes(c.text);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().Message(), c.error);
  }
  // The text is never closed; the depth error must be reported rather than the end of input.
  std::string deep = "{\"roots\":{\"bookmark_bar\":";
  for (int i = 0; i < 1001; ++i) deep += "{\"type\":\"folder\",\"children\":[";
  EXPECT_EQ(ParseJSON(deep).error().Message(), "folders nested deeper than 1000 levels");
}

TEST(JSONTest, DateTimesMatchWhatSQLiteWrites) {
  // The epoch, a leap day, one second before the epoch and the last second of year 9999; each must
  // format and then parse back to the same seconds.
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},  {1700000000, "2023-11-14 22:13:20"},   {951782400, "2000-02-29 00:00:00"},
      {-1, "1969-12-31 23:59:59"}, {253402300799, "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeText(c.seconds), c.text);
    EXPECT_EQ(ParseDateTime(c.text), c.seconds);
  }
  // Rejected: an impossible day, the T separator, missing seconds, empty text and a non-digit in
  // the month.
  for (const char* bad :
       {"2023-02-30 00:00:00", "2023-11-14T22:13:20", "2023-11-14 22:13", "", "2023-1x-14 22:13:20"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseDateTime(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace sorvane::transfer
