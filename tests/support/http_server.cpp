/*
 * Answers HTTP requests for tests: the constructor binds a port the system picks and starts an
 * acceptor thread, which hands each connection to a detached thread running serve. serve reads one
 * request head, records it, asks the handler for a reply and writes it as the reply's kind and
 * delay direct. mutex_ guards the log and counters, and changed_ wakes both delayed replies and
 * the destructor, which stops the acceptor through the wake pipe and then waits for running_ to
 * reach zero.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace sorvane::testing {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 410:
      return "Gone";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a client that hung up into an error instead of SIGPIPE, so the
    // loop ends rather than the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

HttpServer::HttpServer(std::string address, Handler handler)
    : address_(std::move(address)), handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  if (listener_ < 0 || ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 512) != 0 ||
      ::pipe(wake_) != 0) {
    // Descriptors still at -1 are skipped by the destructor, and with no acceptor thread started
    // it has nothing to join.
    ADD_FAILURE() << "cannot listen on " << address_;
    return;
  }
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The acceptor polls with no timeout, so only this byte on the pipe wakes it.
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock lock(mutex_);
  // Connection threads are detached but use this object, so it must outlive every one of them.
  changed_.wait(lock, [this] { return running_ == 0; });
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string HttpServer::URL(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int HttpServer::MostAtOnce() const {
  std::lock_guard lock(mutex_);
  return most_;
}

void HttpServer::accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Counted before the thread starts, so the destructor never sees zero while a thread is
      // about to run.
      running_++;
    }
    std::thread([this, fd] {
      serve(fd);
      ::close(fd);
      std::lock_guard lock(mutex_);
      running_--;
      changed_.notify_all();
    }).detach();
  }
}

void HttpServer::serve(int fd) {
  std::string head;
  char buffer[4096];
  // Stops at the blank line ending the head or at kMaxHead bytes; a client that stays silent for 5
  // seconds or closes gets no answer.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  request.head = head.substr(0, head.find("\r\n\r\n"));
  const std::size_t space = head.find(' ');
  const std::size_t second = head.find(' ', space + 1);
  // "GET /ok?x=1 HTTP/1.1" splits at its first two spaces into method GET and path /ok?x=1;
  // without two spaces nothing is recorded.
  if (space == std::string::npos || second == std::string::npos) return;
  request.method = head.substr(0, space);
  request.path = head.substr(space + 1, second - space - 1);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    most_ = std::max(most_, ++answering_);
  }
  const HttpReply reply = handler_(request);
  {
    // Counted out before the answer leaves, so that a client that has its
    // answer never sees this request as still being answered.
    std::unique_lock lock(mutex_);
    // The delay is spent waiting on changed_, so the destructor cuts it short, and then nothing is
    // sent.
    const bool stopped = reply.delay.count() > 0 && changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
    answering_--;
    if (stopped) return;
  }
  if (reply.kind == HttpReply::Kind::kReset) {
    // Closing with unread data and a zero linger sends a reset.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason(reply.status)) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  const std::size_t length = reply.kind == HttpReply::Kind::kEndless ? reply.size : reply.body.size();
  out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  if (request.method == "HEAD") {
    (void)writeAll(fd, out);
    return;
  }
  if (reply.kind != HttpReply::Kind::kEndless) {
    (void)writeAll(fd, out + reply.body);
    return;
  }
  if (!writeAll(fd, out + reply.body)) return;
  const std::string chunk(64 * 1024, 'x');
  // After the body, x filler goes out in 64 KiB pieces until size bytes have gone in all: body 10
  // and size 100000 give 65536 then 34454.
  for (std::size_t sent = reply.body.size(); sent < reply.size; sent += chunk.size()) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!writeAll(fd, std::string_view(chunk).substr(0, std::min(chunk.size(), reply.size - sent)))) return;
  }
}

}  // namespace sorvane::testing
