#pragma once

// A small HTTP/1.1 server on a loopback address, for tests that must not
// reach any other: each address of 127.0.0.0/8 stands for a host of its own.
// One request per connection, each on a thread of its own; the handler is
// called from those threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sorvane::testing {

struct HttpRequest {
  std::string method;  // "GET", "HEAD"
  std::string path;    // "/ok?x=1"
  std::string head;    // the whole request head, as received
};

struct HttpReply {
  // How the answer goes out: as written, after a wait (that the server's
  // end cuts short), as a reset connection, or with a body of `size` bytes
  // streamed until the client hangs up.
  enum class Kind { kNormal, kReset, kEndless };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Kind kind = Kind::kNormal;
  std::chrono::milliseconds delay{0};
  std::size_t size = 0;  // kEndless: the announced Content-Length
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  // Listens on `address` at a port the system picks. Fails the test when it
  // cannot.
  HttpServer(std::string address, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://<address>:<port><path>".
  std::string URL(std::string_view path) const;
  // Every request so far, in the order they came.
  std::vector<HttpRequest> Requests() const;
  // The most requests that were being answered at one time.
  int MostAtOnce() const;

 private:
  void accept();
  void serve(int fd);

  std::string address_;
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int running_ = 0;    // connections being served
  int answering_ = 0;  // requests read and not yet answered
  int most_ = 0;
  std::vector<HttpRequest> requests_;
};

}  // namespace sorvane::testing
