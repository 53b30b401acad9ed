#pragma once

// The system's HTTP client: link checks of many URLs at once and the title
// of one page. Reaches the network only when called; writes nothing to the
// terminal. Only http and https URLs are fetched, redirects included.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"

namespace sorvane::net {

using errors::Result;

// A URL whose scheme is not http or https.
inline const errors::Sentinel ErrUnsupportedScheme{"only http and https addresses can be fetched"};
// A page that is not HTML (its Content-Type says something else).
inline const errors::Sentinel ErrNotHTML{"the page is not HTML"};
// The server answered with a status other than 2xx.
inline const errors::Sentinel ErrHTTPStatus{"the server did not answer with the page"};

// "sorvane/<version>": how every request names its client.
std::string_view UserAgent();

// `text` with its ASCII letters in lower case; other bytes as they are.
std::string LowerASCII(std::string_view text);

// Whether `url` is an http or https URL, in any letter case.
bool Checkable(std::string_view url);

// --- Link checks ---------------------------------------------------------------

// What one check found: the page answered with 2xx (kOK), answered with 2xx
// after redirects (kRedirected), is not there (kGone: 404 or 410, no such
// host, no server listening, or still 5xx or silent after a retry), or the
// check could not tell (kError: any other status, a broken connection, TLS,
// too many redirects or a loop).
enum class Outcome { kOK, kRedirected, kGone, kError };

struct LinkStatus {
  net::Outcome Outcome = Outcome::kError;
  long Status = 0;         // the last HTTP status; 0 when none came
  std::string FinalURL;    // where the redirects led; empty without redirects
  bool Permanent = false;  // redirected, and every redirect was 301 or 308
  std::string Error;       // why, for kGone and kError; already clean text
};

struct CheckSettings {
  // Requests in flight at once, over all hosts.
  int Concurrency = 16;
  // Requests in flight at once to one host (host and port).
  int PerHost = 2;
  // The least time between the starts of two requests to one host.
  std::chrono::milliseconds HostPause{50};
  // The longest a request may take, connection included.
  std::chrono::milliseconds Timeout{10000};
  // Redirects followed before the check gives up.
  int MaxRedirects = 10;
  // Further tries after a timeout or a 5xx answer, after RetryPause.
  int Retries = 1;
  std::chrono::milliseconds RetryPause{500};
  // When set and true, the checks stop as soon as they can: requests in
  // flight are dropped, and no further result is reported.
  const std::atomic<bool>* Stop = nullptr;
};

// Checks every URL of `urls` (each must be Checkable): HEAD first, GET when
// HEAD is refused (405, 403, 501), whose body is never read; redirects are
// followed one by one. `done` receives each URL's index and status on the
// calling thread as it is known, in no particular order. Fails only when
// the HTTP library cannot be set up.
Result<void> CheckLinks(const std::vector<std::string>& urls, const CheckSettings& settings,
                        const std::function<void(std::size_t index, const LinkStatus& status)>& done);

// --- Page titles ----------------------------------------------------------------

struct PageSettings {
  std::chrono::milliseconds Timeout{10000};
  // Bytes of the page read at most; reading also stops at the end of the
  // document's head.
  std::size_t MaxBytes = 1 << 20;
  int MaxRedirects = 10;
};

// What a page says about itself, as clean single-line UTF-8 text; empty
// where the page says nothing.
struct PageInfo {
  std::string Title;        // <title>, else og:title
  std::string Description;  // <meta name="description">, else og:description

  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

// Fetches `url` and reads its title and description. Errors:
// ErrUnsupportedScheme, ErrHTTPStatus ("the server answered 404"), ErrNotHTML
// (with the type), and the transfer's failure ("could not fetch <url>:
// <reason>").
Result<PageInfo> FetchPageInfo(const std::string& url, const PageSettings& settings = {});

// The title and description of an HTML document of the given Content-Type.
// The character set is the Content-Type's, else the document's own <meta>,
// else UTF-8 when the bytes are UTF-8 and Windows-1252 when they are not.
PageInfo ReadPageInfo(std::string_view body, std::string_view content_type);

// `text` as one clean line of at most `max_bytes` bytes of UTF-8: runs of
// white space become one space, control and text-direction characters are
// dropped, bytes that are not UTF-8 become U+FFFD, and the ends are
// trimmed; a longer text is cut at a character boundary.
std::string CleanText(std::string_view text, std::size_t max_bytes);

}  // namespace sorvane::net
