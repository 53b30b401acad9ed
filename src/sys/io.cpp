/*
 * Byte streams over file descriptors and fixed strings, behind the Reader and Writer interfaces.
 * ReadFull calls Read repeatedly until the requested count is filled. FdReader issues one read per
 * call and retries interrupted calls. FdWriter gathers writes in a 64 KiB buffer and sends it to
 * the descriptor when the next write would overflow it, on Flush and on destruction. On Windows a
 * console descriptor is written through WriteToConsole instead.
 */
#include "sys/io.hpp"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#ifdef _WIN32
#include "sys/windows.hpp"
#endif

namespace sorvane::sys {

namespace {

constexpr size_t kBufferSize = 1 << 16;

errors::Error osError(std::string_view op) { return errors::Error::New(std::string(op) + ": " + std::strerror(errno)); }

#ifdef _WIN32
// The C runtime's read and write take an unsigned count.
unsigned ioSize(size_t size) { return static_cast<unsigned>(std::min<size_t>(size, INT_MAX)); }
#else
size_t ioSize(size_t size) { return size; }
#endif

}  // namespace

errors::Result<void> ReadFull(Reader& reader, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    auto n = reader.Read(data + done, size - done);
    if (!n) return errors::Fail(n.error());
    // Zero bytes means end of stream: with size 8, a read of 3 then 0 fails with "unexpected EOF".
    // A size of 0 succeeds without calling Read at all.
    if (*n == 0) return errors::Fail(errors::Error::New(done == 0 ? "EOF" : "unexpected EOF"));
    done += *n;
  }
  return {};
}

errors::Result<size_t> FdReader::Read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, ioSize(size));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errors::Fail(osError("read"));
  }
}

FdWriter::~FdWriter() { (void)Flush(); }

errors::Result<void> FdWriter::Write(std::string_view data) {
  // With 60000 bytes buffered, a 10000-byte write flushes first and then buffers; a write larger
  // than the whole buffer is sent at once.
  if (buffer_.size() + data.size() > kBufferSize) {
    if (auto ok = Flush(); !ok) return ok;
    if (data.size() > kBufferSize) {
      buffer_.assign(data);
      return Flush();
    }
  }
  buffer_.append(data);
  return {};
}

errors::Result<void> FdWriter::Flush() {
  std::string_view rest = buffer_;
#ifdef _WIN32
  // A console is written as text, whatever its code page; a character cut
  // at the end of the buffer waits for its rest.
  if (windows::WriteToConsole(fd_, rest)) {
    buffer_.erase(0, buffer_.size() - rest.size());
    return {};
  }
#endif
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), ioSize(rest.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      return errors::Fail(osError("write"));
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  buffer_.clear();
  return {};
}

errors::Result<size_t> StringReader::Read(char* data, size_t size) {
  const size_t n = std::min(size, data_.size());
  std::memcpy(data, data_.data(), n);
  data_.remove_prefix(n);
  return n;
}

}  // namespace sorvane::sys
