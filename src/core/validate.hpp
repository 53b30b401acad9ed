#pragma once

// Input rules of the core API. Each check returns nothing when the input is
// acceptable, else a bare sentinel (or, for a failed lookup, an error of its
// own); the operations wrap them in their own sentences. Lengths are bytes.

#include <string>
#include <string_view>
#include <vector>

#include "core/sorvane.hpp"
#include "db/db.hpp"

namespace sorvane {

inline constexpr size_t kMaxURLLength = 2048;
inline constexpr size_t kMaxNameLength = 2048;
inline constexpr size_t kMaxDescriptionLength = 4096;
inline constexpr size_t kMaxTagLength = 128;
inline constexpr size_t kMaxTags = 24;

Result<void> validateURL(const NullString& url);
Result<void> validateName(const NullString& name);
Result<void> validateDescription(const NullString& description);
// `tags` are to be added to a bookmark that already carries `existing`.
Result<void> validateTags(const std::vector<std::string>& tags, const std::vector<std::string>& existing);
Result<void> validateBookID(db::Transaction& tx, const std::string& id);
Result<void> validateParentID(db::Transaction& tx, const NullString& id);
// The order key for a move directly after `previous` and/or directly before
// `next`; empty when neither is given.
Result<std::string> validateOrdering(db::Transaction& tx, const NullString& previous, const NullString& next);
Result<void> validateFirst(const NullInt64& first);
// A search text of any length but none: short ones are matched by a
// direct scan where the trigram index cannot serve them.
Result<void> validateQuery(const NullString& query);
// Whether the search pattern `query` needs more bytes than any stored text
// field may hold, so that it can match nothing and the search need not run.
// "%" stands for no text, "_" for one character (one byte at the least),
// any other character for its own bytes, as letter case only changes ASCII.
bool SearchMatchesNothing(std::string_view query);
// Each accepts exactly the known values; kUnknown (a spelling a front end did
// not know) and anything else fail.
Result<void> validateOrder(Order order);
Result<void> validateDirection(Direction direction);

}  // namespace sorvane
