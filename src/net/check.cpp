// Link checks: many URLs at once over one multi handle, each host spared
// more than a few requests at a time.

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "net/curl.hpp"
#include "net/http.hpp"

namespace sorvane::net {

namespace {

using Clock = std::chrono::steady_clock;
using errors::Error;
using errors::Fail;

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct URLCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One URL on its way: the address of its current hop and what the hops
// before it found.
struct Job {
  std::size_t index = 0;
  std::string url;
  std::vector<std::string> visited;  // the hops before this one
  bool permanent = true;             // every redirect so far was 301 or 308
  bool get = false;                  // HEAD was refused: this hop asks with GET
  int tries = 0;                     // tries of this hop that timed out or got 5xx
  Clock::time_point not_before;      // a retry waits until then
};

// One request in flight.
struct Transfer {
  detail::Easy easy;
  Job job;
  std::string host;
  bool body_started = false;  // the answer's head is in; its body is not wanted
  std::array<char, CURL_ERROR_SIZE> message{};
};

struct Host {
  std::deque<Job> queue;
  int active = 0;
  Clock::time_point next_start;
  bool listed = false;  // in the round of hosts with queued jobs
};

size_t discard(char* /*data*/, size_t size, size_t count, void* /*user*/) { return size * count; }

// A GET's body is never read: the first byte ends the transfer, whose
// status line and headers are in by then.
size_t stopAtBody(char* /*data*/, size_t /*size*/, size_t /*count*/, void* user) {
  static_cast<Transfer*>(user)->body_started = true;
  return 0;
}

// The host and port of `url`, lower case: the unit of politeness. Empty
// when the URL does not parse.
std::string hostOf(const std::string& url) {
  std::unique_ptr<CURLU, URLCleanup> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  char* port = nullptr;
  std::string key;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    key = host;
    std::ranges::transform(key, key.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port != nullptr) {
      key += ":";
      key += port;
    }
  }
  curl_free(host);
  curl_free(port);
  return key;
}

bool redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool refusedHead(long status) { return status == 405 || status == 403 || status == 501; }

class Checker {
 public:
  Checker(const CheckSettings& settings, const std::function<void(std::size_t, const LinkStatus&)>& done)
      : settings_(settings), done_(done) {}

  Result<void> Run(const std::vector<std::string>& urls) {
    if (auto ready = detail::Init(); !ready) return Fail(ready.error());
    multi_.reset(curl_multi_init());
    if (!multi_) return Fail(Error::New("error setting up HTTP: no multi handle"));
    // Connections are kept for further requests to the same host; the
    // limits of this class decide how many requests run, so the library
    // queues none of its own.
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(2 * settings_.Concurrency));
    for (std::size_t i = 0; i < urls.size(); ++i) enqueue(Job{.index = i, .url = urls[i]});
    while (!stopped() && (active_ > 0 || !round_.empty())) {
      start();
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) break;
      finish();
      if (stopped()) break;
      start();
      // A short wait when jobs wait for a host's pause, so they start on
      // time; never long, so that Stop is seen soon.
      curl_multi_poll(multi_.get(), nullptr, 0, round_.empty() ? 100 : 10, nullptr);
    }
    for (auto& [easy, transfer] : transfers_) curl_multi_remove_handle(multi_.get(), easy);
    transfers_.clear();
    return {};
  }

 private:
  bool stopped() const { return settings_.Stop != nullptr && settings_.Stop->load(); }

  void report(const Job& job, LinkStatus status) {
    if (status.Outcome == Outcome::kRedirected || !job.visited.empty()) status.FinalURL = job.url;
    status.Permanent = !job.visited.empty() && job.permanent;
    done_(job.index, status);
  }

  void fail(const Job& job, Outcome outcome, long status, std::string why) {
    report(job, LinkStatus{.Outcome = outcome, .Status = status, .Error = std::move(why)});
  }

  void enqueue(Job job) {
    std::string host = hostOf(job.url);
    if (host.empty()) {
      fail(job, Outcome::kError, 0, "not a valid address");
      return;
    }
    Host& entry = hosts_[host];
    entry.queue.push_back(std::move(job));
    if (!entry.listed) {
      entry.listed = true;
      round_.push_back(std::move(host));
    }
  }

  // Starts queued jobs while the limits allow, taking the hosts in turn.
  void start() {
    const auto now = Clock::now();
    for (size_t turns = round_.size(); turns > 0 && active_ < settings_.Concurrency && !round_.empty(); --turns) {
      std::string name = std::move(round_.front());
      round_.pop_front();
      Host& host = hosts_[name];
      if (host.queue.empty()) {
        host.listed = false;
        continue;
      }
      if (host.active < settings_.PerHost && now >= host.next_start && now >= host.queue.front().not_before) {
        Job job = std::move(host.queue.front());
        host.queue.pop_front();
        host.active++;
        host.next_start = now + settings_.HostPause;
        launch(std::move(job), name);
      }
      if (host.queue.empty()) {
        host.listed = false;
      } else {
        round_.push_back(std::move(name));
      }
    }
  }

  void launch(Job job, const std::string& host) {
    auto easy = detail::NewEasy();
    if (!easy) {
      hosts_[host].active--;
      fail(job, Outcome::kError, 0, easy.error().Message());
      return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->easy = std::move(*easy);
    transfer->job = std::move(job);
    transfer->host = host;
    CURL* handle = transfer->easy.get();
    detail::Configure(handle, transfer->job.url, settings_.Timeout, transfer->message.data());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, discard);
    if (transfer->job.get) {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, stopAtBody);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer.get());
    } else {
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    }
    if (curl_multi_add_handle(multi_.get(), handle) != CURLM_OK) {
      hosts_[host].active--;
      fail(transfer->job, Outcome::kError, 0, "the request could not be started");
      return;
    }
    active_++;
    transfers_.emplace(handle, std::move(transfer));
  }

  void finish() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* handle = msg->easy_handle;
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi_.get(), handle);
      auto found = transfers_.find(handle);
      if (found == transfers_.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      transfers_.erase(found);
      active_--;
      hosts_[transfer->host].active--;
      settle(*transfer, code);
    }
  }

  // Retries the hop after the pause, or reports `outcome` when its tries
  // are spent.
  void retryOr(Job job, Outcome outcome, long status, std::string why) {
    if (job.tries < settings_.Retries) {
      job.tries++;
      job.not_before = Clock::now() + settings_.RetryPause;
      enqueue(std::move(job));
      return;
    }
    fail(job, outcome, status, std::move(why));
  }

  void settle(Transfer& transfer, CURLcode code) {
    Job job = std::move(transfer.job);
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    const bool answered = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.body_started);
    if (!answered) {
      const std::string why = detail::Reason(code, transfer.message.data());
      switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
          retryOr(std::move(job), Outcome::kGone, 0, why);
          return;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
          fail(job, Outcome::kGone, 0, why);
          return;
        default:
          fail(job, Outcome::kError, status, why);
          return;
      }
    }
    if (redirect(status)) {
      char* location = nullptr;
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_REDIRECT_URL, &location);
      if (location == nullptr) {
        fail(job, Outcome::kError, status, fmt::format("HTTP {} without a location", status));
        return;
      }
      std::string next = location;
      if (!Checkable(next)) {
        fail(job, Outcome::kError, status, "redirected to an address that is not http or https");
        return;
      }
      if (static_cast<int>(job.visited.size()) >= settings_.MaxRedirects) {
        fail(job, Outcome::kError, status, fmt::format("more than {} redirects", settings_.MaxRedirects));
        return;
      }
      job.visited.push_back(std::move(job.url));
      if (std::ranges::find(job.visited, next) != job.visited.end()) {
        job.url = std::move(next);
        fail(job, Outcome::kError, status, "the redirects go round in a loop");
        return;
      }
      job.url = std::move(next);
      job.permanent = job.permanent && (status == 301 || status == 308);
      job.get = false;
      job.tries = 0;
      job.not_before = {};
      enqueue(std::move(job));
      return;
    }
    if (!job.get && refusedHead(status)) {
      job.get = true;
      enqueue(std::move(job));
      return;
    }
    if (status >= 200 && status <= 299) {
      report(job, LinkStatus{.Outcome = job.visited.empty() ? Outcome::kOK : Outcome::kRedirected, .Status = status});
    } else if (status == 404 || status == 410) {
      fail(job, Outcome::kGone, status, fmt::format("HTTP {}", status));
    } else if (status >= 500 && status <= 599) {
      retryOr(std::move(job), Outcome::kGone, status, fmt::format("HTTP {}", status));
    } else {
      fail(job, Outcome::kError, status, fmt::format("HTTP {}", status));
    }
  }

  const CheckSettings& settings_;
  const std::function<void(std::size_t, const LinkStatus&)>& done_;
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::unordered_map<std::string, Host> hosts_;
  std::deque<std::string> round_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  int active_ = 0;
};

}  // namespace

Result<void> CheckLinks(const std::vector<std::string>& urls, const CheckSettings& settings,
                        const std::function<void(std::size_t index, const LinkStatus& status)>& done) {
  Checker checker(settings, done);
  return checker.Run(urls);
}

}  // namespace sorvane::net
