/*
 * Checks the error chain. Wrap puts a cause's message where %w stands and extra texts where %s
 * stands, Cause walks down the chain, and Is finds a Sentinel at any depth by identity, never by
 * text. Fail builds a failed Result the same way, and copies of an Error keep its chain and
 * sentinel.
 */
#include "errors/error.hpp"

#include <gtest/gtest.h>

namespace sorvane::errors {
namespace {

const Sentinel kInner{"URL too short"};
const Sentinel kOther{"URL too short"};  // same text, different error

TEST(ErrorTest, WrapChainsMessagesAndKeepsSentinelRecognisable) {
  // Three errors deep: two wraps around the sentinel kInner.
  Error err = Error::Wrap("error while querying with a transaction: %w",
                          Error::Wrap("URL validation failed while adding bookmark: %w", Error(kInner)));

  EXPECT_EQ(err.Message(),
            "error while querying with a transaction: URL validation failed while adding bookmark: URL too short");
  EXPECT_TRUE(err.Is(kInner));
  EXPECT_TRUE(Is(err, kInner));
  EXPECT_FALSE(err.Is(kOther)) << "sentinels are compared by identity, never by text";
  ASSERT_NE(err.Cause(), nullptr);
  ASSERT_NE(err.Cause()->Cause(), nullptr);
  EXPECT_EQ(err.Cause()->Cause()->Message(), "URL too short");
  // The sentinel at the bottom has no cause, so the chain ends after three.
  EXPECT_EQ(err.Cause()->Cause()->Cause(), nullptr);
}

TEST(ErrorTest, SentinelUnderItsOwnMessageKeepsTheMessageVerbatim) {
  // A sentinel given its own message uses that text verbatim; the %w inside it is not read as a
  // placeholder.
  Error err = Error::Wrap("error loading: %w", Error(kInner, "open /tmp/50%w off: URL too short"));
  EXPECT_EQ(err.Message(), "error loading: open /tmp/50%w off: URL too short");
  EXPECT_TRUE(err.Is(kInner));
  EXPECT_FALSE(err.Is(kOther));
}

TEST(ErrorTest, PlainErrorsAndTextsBesideTheFormat) {
  Error plain = Error::New("no next version found");
  EXPECT_EQ(plain.Message(), "no next version found");
  EXPECT_FALSE(plain.Is(kInner));
  EXPECT_EQ(plain.Cause(), nullptr);

  // Text after %w is kept: "a %w b" around "x" gives "a x b".
  Error middle = Error::Wrap("a %w b", Error::New("x"));
  EXPECT_EQ(middle.Message(), "a x b");

  // Text from outside is put in as it is: placeholders in it stay text, and
  // the cause's own "%s" is never filled.
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"/tmp/no%wfile.html", "error importing /tmp/no%wfile.html: cause %s"},
      {"/tmp/50%s%%.html", "error importing /tmp/50%s%%.html: cause %s"},
      {"", "error importing : cause %s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The cause is the first argument after the format, even though %w comes last in it.
    Error err = Error::Wrap("error importing %s: %w", Error(kInner, "cause %s"), c.path);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(err.Is(kInner));
  }
  // Texts fill each %s in order, and a std::string and a string literal are both accepted.
  Result<int> two = Fail("%s then %s: %w", Error::New("inner"), std::string("first"), "second");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().Message(), "first then second: inner");
}

TEST(ErrorTest, CopiesShareTheChain) {
  Error original = Error::Wrap("outer: %w", Error(kInner));
  Error copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.Message(), original.Message());
  EXPECT_TRUE(copy.Is(kInner));
  // Wrapping the copy again still reaches kInner two levels down.
  Result<int> failed = Fail("step: %w", copy);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "step: outer: URL too short");
  EXPECT_TRUE(failed.error().Is(kInner));
}

}  // namespace
}  // namespace sorvane::errors
