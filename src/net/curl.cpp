/*
 * Holds the libcurl setup shared by HTTP callers. Init runs the process-wide initialisation once,
 * and NewEasy calls it before making a handle. Configure sets each transfer's common options, and
 * Reason turns a failure code into text.
 */
#include "net/curl.hpp"

#include <mutex>

#include "net/http.hpp"

namespace sorvane::net::detail {

errors::Result<void> Init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  // call_once runs the global setup once even under concurrent callers. The saved code makes every
  // later call report the same failure.
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) {
    return errors::Fail(errors::Error::New(std::string("error setting up HTTP: ") + curl_easy_strerror(code)));
  }
  return {};
}

errors::Result<Easy> NewEasy() {
  if (auto ready = Init(); !ready) return errors::Fail(ready.error());
  Easy easy(curl_easy_init());
  if (!easy) return errors::Fail(errors::Error::New("error setting up HTTP: no transfer handle"));
  return easy;
}

void Configure(CURL* easy, const std::string& url, std::chrono::milliseconds timeout, char* message) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The same limit caps the whole transfer and the connection phase on its own.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  // The library keeps a copy of every text option.
  const std::string agent(UserAgent());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  // Keeps libcurl from using signals for timeouts, which it needs when threads are involved.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message);
  // An empty string offers every encoding libcurl supports and has it decode the reply.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Cleared so that Reason can tell whether libcurl wrote a message for this transfer.
  message[0] = '\0';
}

std::string Reason(CURLcode code, const char* message) {
  // Uses the detailed text when libcurl filled the buffer, otherwise the generic text for the
  // code.
  return CleanText(message != nullptr && message[0] != '\0' ? message : curl_easy_strerror(code), 300);
}

}  // namespace sorvane::net::detail
