#include "core/validate.hpp"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

const errors::Sentinel* failureOf(const Result<void>& result) {
  static const errors::Sentinel* const kAll[] = {
      &ErrURLTooShort,        &ErrURLTooLong,    &ErrNameTooShort, &ErrNameTooLong,      &ErrDescriptionTooShort,
      &ErrDescriptionTooLong, &ErrTagTooShort,   &ErrTagTooLong,   &ErrDuplicateTag,     &ErrTooManyTags,
      &ErrTagInvalidChars,    &ErrFirstTooSmall, &ErrInvalidOrder, &ErrInvalidDirection, &ErrQueryTooShort,
  };
  if (result) return nullptr;
  for (const auto* sentinel : kAll) {
    if (result.error().Is(*sentinel)) return sentinel;
  }
  ADD_FAILURE() << "not a validation sentinel: " << result.error().Message();
  return nullptr;
}

NullString present(std::string text) { return NullString{std::move(text), true, true}; }

TEST(ValidateTest, TextLengthsCountBytes) {
  struct Case {
    const char* what;
    Result<void> got;
    const errors::Sentinel* want;
  };
  const std::string wide(1000, 'x');
  std::string three_byte;
  for (int i = 0; i < 1000; ++i) three_byte += "\u6f22";  // 3000 bytes, 1000 characters
  const Case cases[] = {
      {"url 2048", validateURL(present(std::string(2048, 'u'))), nullptr},
      {"url 2049", validateURL(present(std::string(2049, 'u'))), &ErrURLTooLong},
      {"url empty", validateURL(present("")), &ErrURLTooShort},
      {"url absent", validateURL(NullString{}), &ErrURLTooShort},
      {"name 2048", validateName(present(std::string(2048, 'n'))), nullptr},
      {"name absent", validateName(NullString{}), &ErrNameTooShort},
      {"name 3000 bytes", validateName(present(three_byte)), &ErrNameTooLong},
      {"description 4096", validateDescription(present(std::string(4096, 'd'))), nullptr},
      {"description 4097", validateDescription(present(std::string(4097, 'd'))), &ErrDescriptionTooLong},
      {"description empty", validateDescription(present("")), &ErrDescriptionTooShort},
      {"description absent", validateDescription(NullString{"", false, true}), nullptr},
      {"query 3", validateQuery(present("abc")), nullptr},
      {"query 1", validateQuery(present("a")), nullptr},
      {"query one character of three bytes", validateQuery(present("\u6f22")), nullptr},
      {"query empty", validateQuery(present("")), &ErrQueryTooShort},
      {"query absent", validateQuery(NullString{}), nullptr},
      {"first 1", validateFirst(NullInt64{1, true, true}), nullptr},
      {"first 0", validateFirst(NullInt64{0, true, true}), &ErrFirstTooSmall},
      {"first -5", validateFirst(NullInt64{-5, true, true}), &ErrFirstTooSmall},
      {"order manual", validateOrder(OrderFromText("manual")), nullptr},
      {"order Name", validateOrder(OrderFromText("Name")), &ErrInvalidOrder},
      {"order empty", validateOrder(OrderFromText("")), &ErrInvalidOrder},
      {"direction desc", validateDirection(DirectionFromText("desc")), nullptr},
      {"direction ASC", validateDirection(DirectionFromText("ASC")), &ErrInvalidDirection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureOf(c.got), c.want);
  }
}

TEST(ValidateTest, TagRulesInTheirOrder) {
  using Tags = std::vector<std::string>;
  auto many = [](size_t n, std::string prefix) {
    Tags tags;
    for (size_t i = 0; i < n; ++i) tags.push_back(prefix + std::to_string(i));
    return tags;
  };
  Tags twenty_five_bad = many(24, "t");
  twenty_five_bad.push_back("bad tag");
  struct Case {
    const char* what;
    Tags tags;
    Tags existing;
    const errors::Sentinel* want;
  };
  const Case cases[] = {
      {"24 new", many(24, "t"), {}, nullptr},
      {"25 fail before any tag is looked at", twenty_five_bad, {}, &ErrTooManyTags},
      {"5 onto 20", many(5, "n"), many(20, "e"), &ErrTooManyTags},
      {"4 onto 20", many(4, "n"), many(20, "e"), nullptr},
      {"given twice", {"a", "b", "a"}, {}, &ErrDuplicateTag},
      {"already there", {"a"}, {"a"}, &ErrDuplicateTag},
      {"case differs", {"Go", "go"}, {}, nullptr},
      {"empty", {""}, {}, &ErrTagTooShort},
      {"128 bytes", {std::string(128, 'a')}, {}, nullptr},
      {"129 bytes", {std::string(129, 'a')}, {}, &ErrTagTooLong},
      {"all allowed chars", {"azAZ09-_"}, {}, nullptr},
      {"space", {"a b"}, {}, &ErrTagInvalidChars},
      {"comma", {"a,b"}, {}, &ErrTagInvalidChars},
      {"dot", {"a.b"}, {}, &ErrTagInvalidChars},
      {"non-ASCII letter", {"caf\u00e9"}, {}, &ErrTagInvalidChars},
      {"invalid UTF-8", {"a\xff"}, {}, &ErrTagInvalidChars},
      {"too long checked before chars", {std::string(129, '.')}, {}, &ErrTagTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureOf(validateTags(c.tags, c.existing)), c.want);
  }
}

}  // namespace
}  // namespace sorvane
