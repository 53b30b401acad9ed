// Link checks and page titles against servers on loopback addresses, each
// address a host of its own. No test reaches any other address.

#include "net/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>

#include "support/http_server.hpp"

namespace sorvane::net {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;
using Kind = HttpReply::Kind;

// A 200 page whose Content-Type can be changed, so one helper serves both the HTML pages and the
// PDF.
HttpReply html(std::string body, std::string type = "text/html; charset=utf-8") {
  return HttpReply{.status = 200, .headers = {{"Content-Type", std::move(type)}}, .body = std::move(body)};
}

// A redirect answer with only a status and a Location header, which may be a path on this host or
// a full URL on the other.
HttpReply moved(int status, std::string location) {
  return HttpReply{.status = status, .headers = {{"Location", std::move(location)}}};
}

// The pages every test may ask for; `other` is the URL of a second host.
class Site {
 public:
  // The handler captures this; flaky_ is declared before server_, so by the language's member
  // order it is initialized before the server is built.
  explicit Site(std::string address)
      : server_(std::move(address), [this](const HttpRequest& r) { return answer(r); }) {}

  std::string URL(std::string_view path) const { return server_.URL(path); }
  const HttpServer& Server() const { return server_; }
  std::string other;  // a page on another host

 private:
  HttpReply answer(const HttpRequest& request) {
    const std::string& path = request.path;
    if (path == "/ok") return html("<title>OK</title>");
    if (path == "/head-refused") {
      if (request.method == "HEAD") return HttpReply{.status = 405};
      return html("<title>GET only</title>");
    }
    if (path == "/r301") return moved(301, "/ok");
    if (path == "/r302") return moved(302, "/ok");
    // Points at b_'s /ok page, filled in by SetUp, so this redirect crosses to a second host.
    if (path == "/r308") return moved(308, other);
    if (path == "/mixed") return moved(301, "/r302");
    // /loop and /loop2 send each other back and forth; the expected error names the loop rather
    // than the hop count.
    if (path == "/loop") return moved(301, "/loop2");
    if (path == "/loop2") return moved(308, "/loop");
    if (path.starts_with("/hops/")) {
      // /hops/N redirects N times before the page.
      const int left = std::atoi(path.c_str() + 6);
      return left == 0 ? html("<title>end</title>") : moved(302, "/hops/" + std::to_string(left - 1));
    }
    if (path == "/404") return HttpReply{.status = 404};
    if (path == "/410") return HttpReply{.status = 410};
    // Only the very first request gets 500, whatever its method; the atomic counter keeps that
    // true even if requests are answered on several threads.
    if (path == "/500-then-200") return flaky_++ == 0 ? HttpReply{.status = 500} : html("<title>back</title>");
    if (path == "/500") return HttpReply{.status = 500};
    // Five seconds is far past the timeouts used with it: 400ms in fast() and 300ms for the page
    // fetch.
    if (path == "/slow") return HttpReply{.status = 200, .delay = 5s};
    if (path == "/reset") return HttpReply{.kind = Kind::kReset};
    // HEAD gets 501 so a GET is needed; the GET body is declared as 2^32 bytes and never ends,
    // with the title in its first bytes.
    if (path == "/huge") {
      if (request.method == "HEAD") return HttpReply{.status = 501};
      return HttpReply{.headers = {{"Content-Type", "text/html"}},
                       .body = "<html><title>Huge</title>",
                       .kind = Kind::kEndless,
                       .size = std::size_t{1} << 32};
    }
    if (path == "/pdf") return html("%PDF-1.4", "application/pdf");
    // Raw ISO-8859-1 bytes named in the header, expected back as the UTF-8 text "Café crème".
    if (path == "/latin1") return html("<title>Caf\xe9 cr\xe8me</title>", "text/html; charset=ISO-8859-1");
    if (path == "/meta-latin1") {
      // Here the charset comes only from the meta tag, since the header names none.
      return html("<html><head><meta charset=\"iso-8859-1\"><title>Na\xefve</title></head>", "text/html");
    }
    if (path == "/og") {
      return html(
          "<head><meta property=\"og:title\" content=\"Only  OG\"><meta property=\"og:description\" "
          "content=\"From the graph\"></head>");
    }
    // Holds a title to trim and unescape, an og:title that must lose to the real title, a
    // capitalized Description meta and an svg title that must be ignored.
    if (path == "/full") {
      return html(
          "<head><title>\n  Caf\xc3\xa9 &amp; Bar\n</title><meta property=\"og:title\" content=\"not this\">"
          "<meta name=\"Description\" content=\"Good\tcoffee\"></head><body><svg><title>x</title></svg></body>");
    }
    // The literal is split so the c after the U+202E bytes is not read as one more hex digit of
    // the escape.
    if (path == "/controls")
      return html(
          "<title>a\x1b[31mb\xe2\x80\xae"
          "c\x07 d</title>");
    return HttpReply{.status = 404};
  }

  std::atomic<int> flaky_{0};
  HttpServer server_;
};

class NetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy from the environment would carry the requests elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }

  // Runs before each test, once both servers exist, so /r308 can name b_'s page.
  void SetUp() override { a_.other = b_.URL("/ok"); }

  // Checks `urls` and gives each one's status by URL.
  std::map<std::string, LinkStatus> check(const std::vector<std::string>& urls, CheckSettings settings = fast()) {
    std::map<std::string, LinkStatus> found;
    // The callback gets the index into urls; each URL must be reported once.
    auto done = CheckLinks(urls, settings, [&](std::size_t index, const LinkStatus& status) {
      EXPECT_FALSE(found.contains(urls[index])) << "reported twice: " << urls[index];
      found[urls[index]] = status;
    });
    // The run as a whole must finish; failures of single links are carried in each LinkStatus.
    EXPECT_TRUE(done.has_value());
    return found;
  }

  // The 400ms timeout lets /slow fail quickly; the short pauses keep retries and per-host spacing
  // from slowing the suite.
  static CheckSettings fast() {
    CheckSettings settings;
    settings.Timeout = 400ms;
    settings.RetryPause = 10ms;
    settings.HostPause = 1ms;
    return settings;
  }

  // Two loopback addresses give two distinct hosts for the cross-host redirect.
  Site a_{"127.0.0.2"};
  Site b_{"127.0.0.3"};
};

TEST_F(NetTest, EachKindOfAnswerHasItsOutcome) {
  // Each row gives a path on a_, the expected outcome, last status, final URL, Permanent flag and
  // error prefix. /hops/10 takes ten redirects and passes, while /hops/11 needs an eleventh and
  // fails with status 302 at /hops/1; /mixed, a 301 then a 302, is not permanent.
  const struct {
    std::string path;
    Outcome outcome;
    long status;
    std::string final_path;  // on host a, or "other"
    bool permanent;
    std::string error;
  } cases[] = {
      {"/ok", Outcome::kOK, 200, "", false, ""},
      {"/head-refused", Outcome::kOK, 200, "", false, ""},
      {"/r301", Outcome::kRedirected, 200, "/ok", true, ""},
      {"/r302", Outcome::kRedirected, 200, "/ok", false, ""},
      {"/r308", Outcome::kRedirected, 200, "other", true, ""},
      {"/mixed", Outcome::kRedirected, 200, "/ok", false, ""},
      {"/hops/10", Outcome::kRedirected, 200, "/hops/0", false, ""},
      {"/hops/11", Outcome::kError, 302, "/hops/1", false, "more than 10 redirects"},
      {"/loop", Outcome::kError, 308, "/loop", true, "the redirects go round in a loop"},
      {"/404", Outcome::kGone, 404, "", false, "HTTP 404"},
      {"/410", Outcome::kGone, 410, "", false, "HTTP 410"},
      {"/500-then-200", Outcome::kOK, 200, "", false, ""},
      {"/500", Outcome::kGone, 500, "", false, "HTTP 500"},
      {"/slow", Outcome::kGone, 0, "", false, "Operation timed out"},
      {"/reset", Outcome::kError, 0, "", false, ""},
      {"/huge", Outcome::kOK, 200, "", false, ""},
  };
  std::vector<std::string> urls;
  for (const auto& c : cases) urls.push_back(a_.URL(c.path));
  const auto found = check(urls);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(found.contains(a_.URL(c.path)));
    const LinkStatus& got = found.at(a_.URL(c.path));
    EXPECT_EQ(got.Outcome, c.outcome) << got.Error;
    EXPECT_EQ(got.Status, c.status);
    // An empty final_path means an empty FinalURL; "other" stands for b_'s page.
    const std::string final_url = c.final_path.empty() ? "" : c.final_path == "other" ? a_.other : a_.URL(c.final_path);
    EXPECT_EQ(got.FinalURL, final_url);
    if (c.outcome == Outcome::kRedirected) {
      EXPECT_EQ(got.Permanent, c.permanent);
    }
    if (!c.error.empty()) {
      EXPECT_TRUE(got.Error.starts_with(c.error)) << got.Error;
    }
    if (c.outcome == Outcome::kError) {
      EXPECT_FALSE(got.Error.empty());
    }
  }
  // Retries: once for a 5xx or a timeout, never for a 404.
  std::map<std::string, int> asked;
  // Tallies the server's log by method and path, so retries and fallbacks can be counted.
  for (const auto& request : a_.Server().Requests()) asked[request.method + " " + request.path]++;
  // /500-then-200 is asked twice by HEAD: once for the 500 and once for the retry that gets 200.
  // /head-refused takes one HEAD, answered 405, then one GET.
  EXPECT_EQ(asked["HEAD /500-then-200"], 2);
  EXPECT_EQ(asked["HEAD /500"], 2);
  EXPECT_EQ(asked["HEAD /slow"], 2);
  EXPECT_EQ(asked["HEAD /404"], 1);
  EXPECT_EQ(asked["HEAD /head-refused"], 1);
  EXPECT_EQ(asked["GET /head-refused"], 1);
  EXPECT_EQ(asked["GET /ok"], 0) << "a page that answers HEAD is not fetched";
  // Every request, HEAD or GET, must carry a User-Agent that starts with sorvane/.
  for (const auto& request : a_.Server().Requests()) {
    EXPECT_NE(request.head.find("\r\nUser-Agent: sorvane/"), std::string::npos) << request.head;
  }
}

TEST_F(NetTest, NoServerListeningMeansGone) {
  // Nothing listens on this address: the connection is refused at once.
  const std::string url = "http://127.0.0.9:9/";
  const auto found = check({url});
  ASSERT_TRUE(found.contains(url));
  EXPECT_EQ(found.at(url).Outcome, Outcome::kGone);
}

TEST_F(NetTest, OneHostGetsAtMostTwoRequestsAtOnce) {
  // Each answer takes 100ms so the twelve requests to one host overlap; MostAtOnce then shows the
  // cap of two per host.
  HttpServer slow("127.0.0.4", [](const HttpRequest&) { return HttpReply{.status = 200, .delay = 100ms}; });
  std::vector<std::string> urls;
  for (int i = 0; i < 12; ++i) urls.push_back(slow.URL("/page/" + std::to_string(i)));
  const auto found = check(urls);
  EXPECT_EQ(found.size(), urls.size());
  EXPECT_EQ(slow.MostAtOnce(), 2);
}

TEST_F(NetTest, StopEndsTheChecksEarly) {
  HttpServer slow("127.0.0.5", [](const HttpRequest&) { return HttpReply{.status = 200, .delay = 200ms}; });
  std::vector<std::string> urls;
  for (int i = 0; i < 40; ++i) urls.push_back(slow.URL("/" + std::to_string(i)));
  std::atomic<bool> stop{false};
  auto settings = fast();
  settings.Stop = &stop;
  int reported = 0;
  // The first report sets stop; 40 answers of 200ms each, two at a time, would take seconds, so
  // fewer than 40 reports shows the rest were skipped.
  auto done = CheckLinks(urls, settings, [&](std::size_t, const LinkStatus&) {
    ++reported;
    stop = true;
  });
  EXPECT_TRUE(done.has_value());
  EXPECT_GE(reported, 1);
  EXPECT_LT(reported, 40);
}

TEST_F(NetTest, PageTitlesAndDescriptions) {
  const struct {
    std::string path;
    PageInfo want;
  } cases[] = {
      {"/full", {"Café & Bar", "Good coffee"}},
      {"/latin1", {"Café crème", ""}},
      {"/meta-latin1", {"Naïve", ""}},
      {"/og", {"Only OG", "From the graph"}},
      // The parser itself turns C0 controls into U+FFFD; the text-direction
      // control goes.
      {"/controls", {"a\xef\xbf\xbd[31mbc\xef\xbf\xbd d", ""}},
      {"/r301", {"OK", ""}},
      {"/huge", {"Huge", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each fetch is separate and allowed 2s; /r301 is followed to /ok, and /huge must give its
    // title although its body never ends.
    auto page = FetchPageInfo(a_.URL(c.path), PageSettings{.Timeout = 2s});
    ASSERT_TRUE(page.has_value()) << page.error().Message();
    EXPECT_EQ(*page, c.want);
  }
}

TEST_F(NetTest, PagesThatGiveNoTitleSayWhy) {
  const struct {
    std::string url;
    const errors::Sentinel* sentinel;
    std::string message;
  } cases[] = {
      {a_.URL("/pdf"), &ErrNotHTML, "the page is not HTML but application/pdf"},
      {a_.URL("/404"), &ErrHTTPStatus, "the server answered 404"},
      {"ftp://127.0.0.2/file", &ErrUnsupportedScheme, "only http and https addresses can be fetched"},
      {a_.URL("/slow"), nullptr, "could not fetch " + a_.URL("/slow") + ": Operation timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // 300ms makes /slow fail by timeout; that case has no sentinel, so only its message prefix,
    // which embeds the URL, is checked.
    auto page = FetchPageInfo(c.url, PageSettings{.Timeout = 300ms});
    ASSERT_FALSE(page.has_value());
    if (c.sentinel != nullptr) {
      EXPECT_TRUE(page.error().Is(*c.sentinel));
    }
    EXPECT_TRUE(page.error().Message().starts_with(c.message)) << page.error().Message();
  }
}

// Whitespace runs fold to one space and the ends are trimmed; ESC and BEL are dropped, byte 0xff
// becomes U+FFFD and U+202E goes. The bound counts bytes: "café" is five bytes, so max 4 drops the
// two-byte é whole, giving "caf", and "ab cd" cut to three bytes loses its trailing space.
TEST(CleanTextTest, OneCleanLineWithinTheBound) {
  const struct {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"  a \n\t b  ", 100, "a b"},
      {"x\x1b]0;title\x07y", 100, "x]0;titley"},
      {"bad \xff byte", 100, "bad \xef\xbf\xbd byte"},
      {"left\xe2\x80\xaeright", 100, "leftright"},
      {"caf\xc3\xa9", 4, "caf"},
      {"ab cd", 3, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CleanText(c.text, c.max), c.want);
  }
}

}  // namespace
}  // namespace sorvane::net
