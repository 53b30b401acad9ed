/*
 * Tests reading and writing the Netscape bookmark HTML that browsers export. ParseHTML builds a
 * tree of Node roots, and the shared Outline helper flattens it so each test compares one string.
 * In that string folders appear in brackets and separators as ----, followed by <url>, #tags,
 * @seconds and | description, with two spaces of indent per level. Cases cover broken markup, text
 * that only looks like tags, declared charsets, refusals with their messages, and a WriteHTML
 * round trip.
 */
#include <gtest/gtest.h>

#include "outline.hpp"
#include "transfer/formats.hpp"

namespace sorvane::transfer {
namespace {

using testing::Outline;

// Ten folders, each inside the one before, with a link at the bottom.
std::string tenDeep() {
  // Opens ten H3 and DL pairs, each inside the one before, puts one link at the bottom, then
  // closes all ten lists.
  std::string html;
  for (int level = 1; level <= 10; ++level) html += "<DT><H3>L" + std::to_string(level) + "</H3>\n<DL><p>\n";
  html += "<DT><A HREF=\"https://deep.example/\">Deep</A>\n";
  for (int level = 1; level <= 10; ++level) html += "</DL><p>\n";
  return html;
}

// Expected outline of tenDeep: folder level n sits at indent + n - 1 steps of two spaces and the
// link one step below the tenth, so with indent 0 the link has 20 spaces.
std::string tenDeepOutline(int indent) {
  std::string out;
  for (int level = 1; level <= 10; ++level) {
    out += std::string(static_cast<size_t>(indent + level - 1) * 2, ' ') + "[L" + std::to_string(level) + "]\n";
  }
  return out + std::string(static_cast<size_t>(indent + 10) * 2, ' ') + "Deep <https://deep.example/>\n";
}

TEST(HTMLTest, ReadsWhatBrowsersWriteAndWhatPeopleBreak) {
  // Entities, a link whose </A> is missing, letter case of every kind, time
  // stamps in seconds and milliseconds, a description over two lines, a
  // folder description, a separator, an empty folder, a link without a name
  // and folders ten deep.
  const std::string html = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<dl><P>
    <DT><H3 ADD_DATE="1700000000" LAST_MODIFIED="1700000100">Work &amp; Play</H3>
    <DD>Folder notes
    <DL><p>
        <DT><A HREF="https://a.example/?x=1&amp;y=2" ADD_DATE="1700000200" TAGS="news, Web Dev,,">A &lt;b&gt; &eacute;t&eacute; &#x263A;
        <DT><a href="https://b.example/" add_date="1700000300000">B</a>
        <DD>Line one
line two &amp; more
        <DT><A HREF="javascript:alert(1)">JS</A>
        <HR>
        <DT><H3>Empty</H3>
        <DL><p>
        </DL><p>
    </DL><p>
    <DT><A HREF="https://top.example/">   </A>
)html" + tenDeep() + "</DL><p>\n";
  auto document = ParseHTML(html);
  ASSERT_TRUE(document) << document.error().Message();
  EXPECT_EQ(document->format, Format::kHTML);
  // The folder shows LAST_MODIFIED rather than ADD_DATE, and the millisecond ADD_DATE
  // 1700000300000 becomes 1700000300. Tags are trimmed and empty pieces dropped, and entities are
  // decoded. A blank-only name becomes empty, leaving just the space before <url>, and a
  // description's line break prints as \n. The outer list has no heading, so its entries, the
  // ten-deep chain included, are roots.
  EXPECT_EQ(Outline(document->roots),
            "[Work & Play] @1700000100 | Folder notes\n"
            "  A <b> été ☺ <https://a.example/?x=1&y=2> #news #Web Dev @1700000200\n"
            "  B <https://b.example/> @1700000300 | Line one\\nline two & more\n"
            "  JS <javascript:alert(1)>\n"
            "  ----\n"
            "  [Empty]\n"
            " <https://top.example/>\n" +
                tenDeepOutline(0));
}

TEST(HTMLTest, AFolderAfterALinkWithoutItsEndTagKeepsItsName) {
  auto document = ParseHTML(
      "<DL><p>\n<DT><A HREF=\"https://a.example/\">A\n<DT><H3>Folder</H3>\n<DL><p>\n"
      "<DT><A HREF=\"https://b.example/\">B</A>\n</DL><p>\n</DL><p>\n");
  ASSERT_TRUE(document) << document.error().Message();
  // The unclosed A must end at the next DT, so the H3 text names the folder instead of joining A's
  // name.
  EXPECT_EQ(Outline(document->roots),
            "A <https://a.example/>\n"
            "[Folder]\n"
            "  B <https://b.example/>\n");
}

TEST(HTMLTest, LinksOutsideAnyListAndWithoutTheirEndTagStillCount) {
  // Links outside any DL are roots; the dl after the H3 becomes F's children, and closing it
  // returns to the top level.
  auto document = ParseHTML("<a href=x>one<a href=y>two<h3>F</h3><dl><a href=z>three</dl><a href=w>four");
  ASSERT_TRUE(document) << document.error().Message();
  EXPECT_EQ(Outline(document->roots),
            "one <x>\n"
            "two <y>\n"
            "[F]\n"
            "  three <z>\n"
            "four <w>\n");
}

TEST(HTMLTest, EntriesAndListsAreRealTagsAndEachEntryIsReadOnItsOwn) {
  // What only looks like a tag (in an attribute's value, a comment, a title
  // or a script) neither starts an entry nor opens or closes a list; and
  // what one entry leaves open does not reach into the next.
  const struct {
    const char* name;
    std::string text;
    std::string outline;
  } cases[] = {
      {"tags in an attribute's value",
       "<DL><DT><A HREF=\"https://a.example/\" TITLE=\"</DL><DT><H3>x</H3><DL>\">A</A>\n<DD>About A</DL>",
       "A <https://a.example/> | About A\n"},
      {"tags in comments, and comments closed the short ways",
       "<DL><!-- <DT><A HREF=\"c\">C</A> --><!--><DT><A HREF=\"x\">X</A>\n<!-- a --!><HR></DL>", "X <x>\n----\n"},
      {"tags in a title and a script",
       "<TITLE>Links <DL></TITLE><DL><DT><A HREF=\"x\">X</A><script>\"<DT><A HREF=y>Y</A></DL>\"</script>\n</DL>",
       "X <x>\n"},
      {"a description after a link without its end tag",
       "<DL><DT><A HREF=\"x\">X\n<DD>About X\n<DT><A HREF=\"y\">Y</A></DL>", "X <x> | About X\nY <y>\n"},
      {"a select left open", "<DL><DT><select><option>o\n<DT><A HREF=\"x\">X</A></DL>", "X <x>\n"},
      {"a link without a name after one to the same address",
       "<DL><DT><A HREF=\"x\">X</A>\n<DT><A HREF=\"x\"></A>\n</DL>", "X <x>\n <x>\n"},
  };
  // Each case is parsed alone. The select left open must not swallow the next DT, and a second,
  // nameless link to the same address still yields its own entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = ParseHTML(c.text);
    ASSERT_TRUE(document) << document.error().Message();
    EXPECT_EQ(Outline(document->roots), c.outline);
  }
}

TEST(HTMLTest, TheDeclaredCharsetIsHonoured) {
  // The bytes E9, E8 and 80 are not valid UTF-8. Every Latin-1 case expects é, è and €, so a
  // declared ISO-8859-1 is read as Windows-1252, and undeclared non-UTF-8 text falls back to the
  // same.
  const std::string latin = "<DL><DT><A HREF=\"https://a.example/\">Caf\xe9 cr\xe8me \x80</A></DL>";
  const struct {
    const char* name;
    std::string text;
    std::string outline;
  } cases[] = {
      {"Latin-1 declared", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">" + latin,
       "Café crème € <https://a.example/>\n"},
      {"Windows-1252 declared", "<meta charset='windows-1252'>" + latin, "Café crème € <https://a.example/>\n"},
      {"undeclared and not UTF-8", latin, "Café crème € <https://a.example/>\n"},
      {"UTF-8 declared", "<META CONTENT=\"text/html; charset=UTF-8\"><DL><DT><A HREF=\"x\">Café</A></DL>",
       "Café <x>\n"},
      {"undeclared UTF-8", "<DL><DT><A HREF=\"x\">Café</A></DL>", "Café <x>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = ParseHTML(c.text);
    ASSERT_TRUE(document) << document.error().Message();
    EXPECT_EQ(Outline(document->roots), c.outline);
  }
}

TEST(HTMLTest, TextWithoutBookmarksIsRefused) {
  std::string too_deep;
  // 1001 nested folders, one past the depth the error message names.
  for (int i = 0; i < 1001; ++i) too_deep += "<DT><H3>x</H3><DL>";
  const struct {
    const char* name;
    std::string text;
    std::string error;  // empty: an empty document
  } cases[] = {
      {"a web page", "<html><body><p>Hello</p></body></html>", "no bookmarks found"},
      {"plain text", "just some words", "no bookmarks found"},
      {"an empty bookmark file", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n</DL><p>\n", ""},
      {"too deep", too_deep, "folders nested deeper than 1000 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = ParseHTML(c.text);
    // An empty error marks a bookmark file accepted with no roots, unlike text with no bookmark
    // structure, which is refused.
    if (c.error.empty()) {
      ASSERT_TRUE(document) << document.error().Message();
      EXPECT_TRUE(document->roots.empty());
    } else {
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error().Message(), c.error);
    }
  }
}

TEST(HTMLTest, WritesTheFormatBrowsersImport) {
  // roots[1] is given no kind and no time, and is written as a plain link with no date attributes.
  std::vector<Node> roots(2);
  roots[0].kind = Kind::kFolder;
  roots[0].name = "Tools & <Things>";
  roots[0].modified = 1700000000;
  roots[0].children.resize(1);
  roots[0].children[0].name = "Quote \" here";
  roots[0].children[0].url = "https://x.example/?a=1&b=\"2\"";
  roots[0].children[0].tags = {"a", "b-c"};
  roots[0].children[0].modified = 1700000001;
  roots[0].children[0].description = "two\r\nlines";
  roots[1].name = "Plain";
  roots[1].url = "https://plain.example/";
  // One modified time fills both ADD_DATE and LAST_MODIFIED. & < > are escaped in text, and quotes
  // too inside attributes, while the quote in the link name stays raw. Tags join with bare commas,
  // and the description's \r is written as &#13;.
  EXPECT_EQ(WriteHTML(roots),
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
            "<TITLE>Bookmarks</TITLE>\n"
            "<H1>Bookmarks</H1>\n"
            "<DL><p>\n"
            "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000000\">Tools &amp; &lt;Things&gt;</H3>\n"
            "    <DL><p>\n"
            "        <DT><A HREF=\"https://x.example/?a=1&amp;b=&quot;2&quot;\" ADD_DATE=\"1700000001\" "
            "LAST_MODIFIED=\"1700000001\" TAGS=\"a,b-c\">Quote \" here</A>\n"
            "        <DD>two&#13;\nlines\n"
            "    </DL><p>\n"
            "    <DT><A HREF=\"https://plain.example/\">Plain</A>\n"
            "</DL><p>\n");
  // And it reads back as it was.
  auto again = ParseHTML(WriteHTML(roots));
  ASSERT_TRUE(again) << again.error().Message();
  // Compared through Outline, so only what Outline prints has to survive the trip.
  EXPECT_EQ(Outline(again->roots), Outline(roots));
}

}  // namespace
}  // namespace sorvane::transfer
