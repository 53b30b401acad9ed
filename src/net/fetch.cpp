// The title and description of one page, fetched with a bound on time and
// bytes.

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "net/curl.hpp"
#include "net/http.hpp"

namespace sorvane::net {

namespace {

using errors::Error;
using errors::Fail;

struct Download {
  CURL* easy = nullptr;
  std::string body;
  size_t max_bytes = 0;
  bool not_html = false;
  bool enough = false;  // stopped on purpose: the head is read, or the bound reached
  std::string type;
};

bool htmlType(std::string_view type) {
  const std::string media = LowerASCII(type.substr(0, type.find(';')));
  const auto trimmed = media.substr(0, media.find_last_not_of(' ') + 1);
  return trimmed.empty() || trimmed == "text/html" || trimmed == "application/xhtml+xml";
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const size_t bytes = size * count;
  if (download->body.empty()) {
    // The headers are in: a page of another type is not read at all.
    char* type = nullptr;
    if (curl_easy_getinfo(download->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
      download->type = type;
    }
    if (!htmlType(download->type)) {
      download->not_html = true;
      return 0;
    }
  }
  const size_t room = download->max_bytes - download->body.size();
  const size_t before = download->body.size();
  download->body.append(data, std::min(bytes, room));
  // Everything wanted is in the head; the rest of the page is not read.
  const size_t from = before > 8 ? before - 8 : 0;
  if (LowerASCII(std::string_view(download->body).substr(from)).find("</head") != std::string::npos ||
      download->body.size() >= download->max_bytes) {
    download->enough = true;
    return 0;
  }
  return bytes;
}

}  // namespace

Result<PageInfo> FetchPageInfo(const std::string& url, const PageSettings& settings) {
  if (!Checkable(url)) return Fail(ErrUnsupportedScheme);
  auto easy = detail::NewEasy();
  if (!easy) return Fail(easy.error());
  CURL* handle = easy->get();
  Download download;
  download.easy = handle;
  download.max_bytes = settings.MaxBytes;
  std::array<char, CURL_ERROR_SIZE> message{};
  detail::Configure(handle, url, settings.Timeout, message.data());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(settings.MaxRedirects));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // A stop of our own (a page not HTML, or read far enough) is no failure
  // of the transfer.
  const bool ours = code == CURLE_WRITE_ERROR && (download.not_html || download.enough);
  if (code != CURLE_OK && !ours) {
    return Fail(
        Error::New(fmt::format("could not fetch {}: {}", CleanText(url, 200), detail::Reason(code, message.data()))));
  }
  if (status < 200 || status > 299) {
    return Fail(Error(ErrHTTPStatus, fmt::format("the server answered {}", status)));
  }
  if (download.not_html) {
    return Fail(Error(ErrNotHTML, fmt::format("the page is not HTML but {}", CleanText(download.type, 100))));
  }
  return ReadPageInfo(download.body, download.type);
}

}  // namespace sorvane::net
