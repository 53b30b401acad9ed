#pragma once

// Byte streams for the front ends: the command line's output, the browser
// host's standard input and output. Small on purpose: a short process pays
// for every stream it sets up.

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace sorvane::sys {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `size` bytes; 0 at the end of the stream.
  virtual errors::Result<size_t> Read(char* data, size_t size) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or fails.
  virtual errors::Result<void> Write(std::string_view data) = 0;
  // Pushes buffered bytes to their destination.
  virtual errors::Result<void> Flush() { return {}; }
};

// Reads exactly `size` bytes; fails with "EOF" when the stream ends before
// the first byte and "unexpected EOF" when it ends part-way.
errors::Result<void> ReadFull(Reader& reader, char* data, size_t size);

// A file descriptor, unbuffered.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  errors::Result<size_t> Read(char* data, size_t size) override;

 private:
  int fd_;
};

// A file descriptor with a buffer that is flushed when full, on Flush() and
// when the writer goes away.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  ~FdWriter() override;
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  errors::Result<void> Write(std::string_view data) override;
  errors::Result<void> Flush() override;

 private:
  int fd_;
  std::string buffer_;
};

// Reads from a fixed text (tests, fuzzing).
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string_view data) : data_(data) {}
  errors::Result<size_t> Read(char* data, size_t size) override;

 private:
  std::string_view data_;
};

// Collects everything written (tests).
class StringWriter final : public Writer {
 public:
  errors::Result<void> Write(std::string_view data) override {
    text_.append(data);
    return {};
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace sorvane::sys
