/*
 * Checks NullString conversions: an empty optional or a null pointer gives empty text with Valid
 * false, a present value gives its text with Valid true, each with Dirty true; converting back
 * follows Valid and ignores Dirty.
 */
#include "null/null.hpp"

#include <gtest/gtest.h>

namespace sorvane::null {
namespace {

TEST(NullStringTest, PointerConversions) {
  EXPECT_EQ(NullStringFromPtr(std::optional<std::string>()), (NullString{"", false, true}));
  EXPECT_EQ(NullStringFromPtr(std::optional<std::string>("x")), (NullString{"x", true, true}));
  std::string text = "y";
  EXPECT_EQ(NullStringFromPtr(&text), (NullString{"y", true, true}));
  EXPECT_EQ(NullStringFromPtr(static_cast<const std::string*>(nullptr)), (NullString{"", false, true}));
  EXPECT_EQ(PtrFromNullString(NullString{"z", true, false}), std::optional<std::string>("z"));
  EXPECT_EQ(PtrFromNullString(NullString{"z", false, true}), std::nullopt);
}

}  // namespace
}  // namespace sorvane::null
