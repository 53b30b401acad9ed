/*
 * Tests the stream helpers: ReadFull against a reader that returns data in short pieces, and
 * FdWriter writing to a real file descriptor, including a 200000-byte write between two small
 * ones.
 */
#include "sys/io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace sorvane::sys {
namespace {

// Hands out at most `step` bytes per call, as a pipe may.
class TrickleReader final : public Reader {
 public:
  TrickleReader(std::string_view data, size_t step) : data_(data), step_(step) {}
  errors::Result<size_t> Read(char* data, size_t size) override {
    // Wraps at most min(size, step, remaining) bytes in a StringReader, so each call yields that
    // many. With "abcdefgh" and step 3 the pieces are 3, 3 and 2 bytes.
    StringReader inner(data_.substr(0, std::min({size, step_, data_.size()})));
    auto n = inner.Read(data, size);
    data_.remove_prefix(*n);
    return n;
  }

 private:
  std::string_view data_;
  size_t step_;
};

TEST(ReadFullTest, CollectsPiecesAndReportsShortStreams) {
  TrickleReader trickle("abcdefgh", 3);
  char buffer[8];
  ASSERT_TRUE(ReadFull(trickle, buffer, 8));
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");

  StringReader empty("");
  // A stream that is empty reports "EOF", while one that ends part way reports "unexpected EOF".
  EXPECT_EQ(ReadFull(empty, buffer, 4).error().Message(), "EOF");
  StringReader short_stream("ab");
  EXPECT_EQ(ReadFull(short_stream, buffer, 4).error().Message(), "unexpected EOF");
}

TEST(FdWriterTest, EverythingReachesTheFileIncludingLargeWrites) {
  testing::TempDir dir;
  const auto path = dir.File("out");
  const std::string big(200000, 'x');
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    FdWriter writer(fd);
    ASSERT_TRUE(writer.Write("head:"));
    ASSERT_TRUE(writer.Write(big));
    ASSERT_TRUE(writer.Write(":tail"));
    // Flush runs while the descriptor is still open, so that every buffered byte reaches the file.
    ASSERT_TRUE(writer.Flush());
    ::close(fd);
  }
  EXPECT_EQ(testing::ReadFile(path), "head:" + big + ":tail");
}

}  // namespace
}  // namespace sorvane::sys
