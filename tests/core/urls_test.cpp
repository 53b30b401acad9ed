// Finding the bookmarks at a page's address as a browser writes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace sorvane {
namespace {

TEST(NormalizeURL, SchemeAndHostCaseAndTheRootPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/", "https://example.com/"},
      {"HTTPS://Example.COM/", "https://example.com/"},
      {"https://example.com", "https://example.com/"},
      {"https://example.com?q=1", "https://example.com/?q=1"},
      {"https://example.com#top", "https://example.com/#top"},
      // The path, query and fragment keep their case; so do user and password.
      {"https://Example.com/Path/To?Q=A#Frag", "https://example.com/Path/To?Q=A#Frag"},
      {"https://User:PassWord@Example.com:8080", "https://User:PassWord@example.com:8080/"},
      {"FILE:///Home/Notes.html", "file:///Home/Notes.html"},
      {"Ftp://FTP.Example.org", "ftp://ftp.example.org/"},
      // Schemes without a host: only the scheme's case.
      {"MAILTO:Someone@Example.com", "mailto:Someone@Example.com"},
      {"About:Blank", "about:Blank"},
      {"custom://Host", "custom://Host"},
      // Not an address with a scheme: left alone.
      {"example.com", "example.com"},
      {":nothing", ":nothing"},
      {"1http://x", "1http://x"},
      {"", ""},
  };
  for (const auto& [given, want] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(NormalizeURL(given), want);
  }
}

class FindURLTest : public CoreTest {};

TEST_F(FindURLTest, EveryBookmarkAtTheAddressAndNoLookAlike) {
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"https://github.com/", "root"},
      {"HTTPS://GitHub.com", "root, shouted, no slash"},
      {"https://github.com/?tab=1", "with a query"},
      {"https://github.com/explore", "below"},
      {"https://github.com/Explore", "below, capital"},
      {"https://gist.github.com/", "another host"},
      {"http://github.com/", "another scheme"},
  };
  for (const auto& [url, name] : stored) Must(AddBook(url, DefaultAddBookOptions().WithName(name)));
  Must(AddFolder("github.com"));

  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"https://github.com/", {"root", "root, shouted, no slash"}},
      {"https://github.com", {"root", "root, shouted, no slash"}},
      {"https://GITHUB.com/", {"root", "root, shouted, no slash"}},
      {"https://github.com/?tab=1", {"with a query"}},
      {"https://github.com?tab=1", {"with a query"}},
      {"https://github.com/explore", {"below"}},
      {"https://github.com/Explore", {"below, capital"}},
      {"https://github.com/explore/", {}},
      {"http://github.com", {"another scheme"}},
      {"github.com", {}},
      {"https://github", {}},
      {"", {}},
      {std::string(5000, 'x'), {}},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url.substr(0, 40));
    std::vector<std::string> names;
    for (const auto& book : Must(FindURL(url))) names.push_back(book.Name);
    EXPECT_EQ(names, want);
  }
  // The whole record comes back, as a listing gives it.
  auto tagged = Must(AddBook("https://example.org/a", DefaultAddBookOptions().WithTags({"t"})));
  auto found = Must(FindURL("https://EXAMPLE.org/a"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], tagged);
}

TEST_F(FindURLTest, ANamedDatabaseIsUsedAndAnUnreadableOneIsAnError) {
  const std::string other = dir_.File("other.db");
  Must(AddBook("https://example.org/", DefaultAddBookOptions().WithDB(other)));
  EXPECT_EQ(Must(FindURL("https://example.org/", DefaultFindURLOptions().WithDB(other))).size(), 1u);
  EXPECT_TRUE(Must(FindURL("https://example.org/")).empty());
  testing::WriteFile(dir_.File("garbage.db"), "not a database at all, but long enough to be read as one.......");
  EXPECT_FALSE(FindURL("https://example.org/", DefaultFindURLOptions().WithDB(dir_.File("garbage.db"))));
}

TEST_F(FindURLTest, AConfiguredDatabaseThatIsGoneIsNamedAndNotMade) {
  const std::string configured = dir_.File("moved-away.db");
  const std::string config = DataFile("sorvane.toml");
  Must(UpdateConfig([&](Config& cfg) { cfg.DB = configured; }));

  auto missing = CheckConfiguredDatabase(NullString{});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrConfiguredDatabaseMissing));
  EXPECT_EQ(missing.error().Message(),
            "database file not found: " + configured + " is named in " + config +
                " and does not exist; run \"sorvane list all\" in a terminal to create an empty one there, or "
                "\"sorvane config db set FILE\" to use another file");
  EXPECT_FALSE(testing::Exists(configured));

  // A database named in the request is the request's business.
  Must(CheckConfiguredDatabase(null::From(dir_.File("named.db"))));
  // Once the file is there (the command line makes it on first use), so is the database.
  Must(ListTags());
  EXPECT_TRUE(testing::Exists(configured));
  Must(CheckConfiguredDatabase(NullString{}));
}

TEST_F(FindURLTest, NoConfigurationOrNoDatabaseInItIsNoMissingFile) {
  Must(CheckConfiguredDatabase(NullString{}));
  Must(UpdateConfig([](Config& cfg) { cfg.DB.clear(); }));
  Must(CheckConfiguredDatabase(NullString{}));
}

}  // namespace
}  // namespace sorvane
