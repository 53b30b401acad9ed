/*
 * Applies the core API's input rules. These cover presence and byte-length checks on text fields,
 * tag checks against the tags a bookmark already has, and existence checks through a transaction.
 * They also parse order and direction spellings. Each check returns an empty success or a failure;
 * only validateOrdering produces a value. That value is the order key for a move, built with
 * order::Between, End or Start from the keys of the reference items and of their neighbours within
 * the same parent.
 */
#include "core/validate.hpp"

#include <algorithm>

#include "core/frame.hpp"
#include "order/order.hpp"

namespace sorvane {

namespace {

using errors::Error;
using errors::Fail;

// Only ASCII letters, digits, "-" and "_": "to-read" passes, while "to read" and "à-lire" fail.
bool tagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The order key and parent of one reference item of a move.
struct Reference {
  std::string key;
  NullString parent;
};

// The order key and parent of a reference item of a move; key empty when the
// reference was not given.
Result<Reference> lookupReference(db::Transaction& tx, const NullString& id) {
  if (!id.Dirty) return Reference{};
  // A reference that is given but empty names no item.
  if (id.String.empty()) return Fail(ErrBookOrFolderNotFound);
  auto rows = db::GetBooks(tx, detail::byID(id.String, true, true));
  if (!rows) return Fail(Error::New("error checking if book exists while validating ordering"));
  if (rows->empty()) return Fail(ErrBookOrFolderNotFound);
  // The first row found supplies both the key and the parent.
  return Reference{rows->front().Order, rows->front().ParentID};
}

}  // namespace

Result<void> validateURL(const NullString& url) {
  // A null URL and an empty one both fail as too short; the limit is 2048 bytes.
  if (!url.Valid || url.String.empty()) return Fail(ErrURLTooShort);
  if (url.String.size() > kMaxURLLength) return Fail(ErrURLTooLong);
  return {};
}

Result<void> validateName(const NullString& name) {
  // Like the URL, a null name and an empty one both fail as too short.
  if (!name.Valid || name.String.empty()) return Fail(ErrNameTooShort);
  if (name.String.size() > kMaxNameLength) return Fail(ErrNameTooLong);
  return {};
}

Result<void> validateDescription(const NullString& description) {
  // A null description means none is wanted and passes; an empty string does not.
  if (!description.Valid) return {};
  if (description.String.empty()) return Fail(ErrDescriptionTooShort);
  if (description.String.size() > kMaxDescriptionLength) return Fail(ErrDescriptionTooLong);
  return {};
}

Result<void> validateTags(const std::vector<std::string>& tags, const std::vector<std::string>& existing) {
  // The count is checked first: with 20 existing tags and 5 new ones, 25 exceeds 24 and fails
  // before the tags themselves are looked at.
  if (tags.size() + existing.size() > kMaxTags) return Fail(ErrTooManyTags);
  for (size_t i = 0; i < tags.size(); ++i) {
    // After the count check, tags holds at most kMaxTags items, so this pairwise scan for repeats
    // within the new tags stays small.
    if (std::find(tags.begin() + static_cast<std::ptrdiff_t>(i) + 1, tags.end(), tags[i]) != tags.end()) {
      return Fail(ErrDuplicateTag);
    }
  }
  for (const std::string& tag : tags) {
    if (tag.empty()) return Fail(ErrTagTooShort);
    if (tag.size() > kMaxTagLength) return Fail(ErrTagTooLong);
    if (!std::ranges::all_of(tag, tagChar)) return Fail(ErrTagInvalidChars);
    // Comparison is exact and case sensitive, so "Go" does not clash with an existing "go".
    if (std::ranges::find(existing, tag) != existing.end()) return Fail(ErrDuplicateTag);
  }
  return {};
}

Result<void> validateBookID(db::Transaction& tx, const std::string& id) {
  // false asks for a bookmark, so a folder's id fails here as ErrBookNotFound.
  auto exists = db::BookFolderExists(tx, id, false);
  if (!exists) return Fail(Error::New("error checking if bookmark exists while validating bookmark ID"));
  if (!*exists) return Fail(ErrBookNotFound);
  return {};
}

Result<void> validateParentID(db::Transaction& tx, const NullString& id) {
  // A null parent means the top level and is accepted without a lookup.
  if (!id.Valid) return {};
  auto exists = db::BookFolderExists(tx, id.String, true);
  if (!exists) return Fail(Error::New("error checking if folder exists while validating parent ID"));
  if (!*exists) return Fail(ErrFolderNotFound);
  return {};
}

Result<std::string> validateOrdering(db::Transaction& tx, const NullString& previous, const NullString& next) {
  auto prev = lookupReference(tx, previous);
  if (!prev) return Fail(prev.error());
  auto nxt = lookupReference(tx, next);
  if (!nxt) return Fail(nxt.error());

  if (!prev->key.empty() && !nxt->key.empty()) {
    // Keys compare bytewise as std::string. Equal keys fail too, since no key lies strictly
    // between them.
    if (!(prev->key < nxt->key)) return Fail(ErrInvalidOrdering);
    return order::Between(prev->key, nxt->key);
  }
  // With one reference, the item must land directly beside it: between it and
  // its neighbour on the other side. A bare End or Start could land on, or
  // beyond, that neighbour's key.
  if (!prev->key.empty()) {
    // The smallest key above prev's key among the children of prev's parent. The IFNULL in the
    // statement makes it an empty string when prev is last.
    auto following = db::NextOrder(tx, prev->parent, prev->key);
    if (!following) return Fail(Error::New("error checking if book exists while validating ordering"));
    if (following->empty()) return order::End(prev->key);
    return order::Between(prev->key, *following);
  }
  if (!nxt->key.empty()) {
    // The largest key below next's key in next's parent, or an empty string when next comes first.
    auto preceding = db::PrevOrder(tx, nxt->parent, nxt->key);
    if (!preceding) return Fail(Error::New("error checking if book exists while validating ordering"));
    if (preceding->empty()) return order::Start(nxt->key);
    return order::Between(*preceding, nxt->key);
  }
  // With neither reference given, the key is empty, which the update statements take as leaving
  // the order unchanged.
  return std::string();
}

Result<void> validateFirst(const NullInt64& first) {
  // Null means no limit and passes; 0 and negatives fail.
  if (first.Valid && first.Int64 <= 0) return Fail(ErrFirstTooSmall);
  return {};
}

Result<void> validateQuery(const NullString& query) {
  // Null means no search; only an empty given text fails.
  if (query.Valid && query.String.empty()) return Fail(ErrQueryTooShort);
  return {};
}

bool SearchMatchesNothing(std::string_view query) {
  // The largest of 2048, 2048, 4096 and 128, so 4096 bytes.
  constexpr size_t kLongestStored = std::max({kMaxURLLength, kMaxNameLength, kMaxDescriptionLength, kMaxTagLength});
  // A query no longer than that can always match something, so the count below is skipped.
  if (query.size() <= kLongestStored) return false;
  size_t needed = 0;
  for (const char c : query) {
    // "%" needs no bytes; every other byte, "_" included, needs at least one. Example: 5000 "%"
    // around "abc" needs 3 bytes and may match.
    if (c != '%') ++needed;
  }
  return needed > kLongestStored;
}

Result<void> validateOrder(Order order) {
  // Every enumerator is listed with no default. Any other value falls out of the switch to the
  // failure below, like kUnknown does.
  switch (order) {
    case Order::kModified:
    case Order::kName:
    case Order::kManual:
      return {};
    case Order::kUnknown:
      break;
  }
  return Fail(ErrInvalidOrder);
}

Result<void> validateDirection(Direction direction) {
  switch (direction) {
    case Direction::kAsc:
    case Direction::kDesc:
      return {};
    case Direction::kUnknown:
      break;
  }
  return Fail(ErrInvalidDirection);
}

namespace {

// Linear, exact, case-sensitive lookup: the first pair whose spelling equals text wins, and text
// matching none gives kUnknown.
template <class E, size_t N>
E fromText(const std::array<std::pair<std::string_view, E>, N>& texts, std::string_view text) {
  for (const auto& [spelling, value] : texts) {
    if (spelling == text) return value;
  }
  return E::kUnknown;
}

}  // namespace

// An unrecognised text yields Order::kUnknown, which validateOrder then rejects.
Order OrderFromText(std::string_view text) { return fromText(kOrderTexts, text); }

Direction DirectionFromText(std::string_view text) { return fromText(kDirectionTexts, text); }

}  // namespace sorvane
