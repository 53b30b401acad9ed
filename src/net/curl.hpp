#pragma once

// What every request of the module shares: the library's setup, the
// options of a request, and the words for a failed transfer.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "errors/error.hpp"

namespace sorvane::net::detail {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

// Sets the library up once per process.
errors::Result<void> Init();

// A new transfer handle, the library set up first.
errors::Result<Easy> NewEasy();

// The options every request has: the URL, http and https only (redirects
// included), the time bound for the whole transfer, our User-Agent, no
// signals, the error text into `message` (CURL_ERROR_SIZE bytes).
void Configure(CURL* easy, const std::string& url, std::chrono::milliseconds timeout, char* message);

// Why a transfer failed, as one clean line.
std::string Reason(CURLcode code, const char* message);

}  // namespace sorvane::net::detail
