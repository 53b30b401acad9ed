#pragma once

// Short IDs: on the command line a bookmark or folder may be named by the
// start of its ID, as long as that start names one item only. The browser
// host and the core API take whole IDs; this is the command line's own
// convenience.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/sorvane.hpp"
#include "errors/error.hpp"

namespace sorvane::cli {

// A prefix that starts the IDs of two or more items. Its message lists them.
inline const errors::Sentinel ErrAmbiguousID{"ambiguous ID"};

// Which items an ID on the command line may name.
using sorvane::IDKind;

// The shortest prefix that is looked up; anything shorter is taken as given.
inline constexpr std::size_t kMinIDPrefix = 4;

// Whether `text` has the shape of a whole ID: 36 characters, hexadecimal
// digits (either case) with hyphens at 8, 13, 18 and 23.
bool IsWholeID(std::string_view text);

// The most items an ambiguous prefix lists.
inline constexpr std::int64_t kMaxListedMatches = 10;

// Expands the short IDs of one command from the database `db` (the
// configured or default one when absent), reading only the items whose ID
// starts with what was typed.
class IDResolver {
 public:
  explicit IDResolver(std::optional<std::string> db) : db_(std::move(db)) {}

  // The whole ID that `given` stands for among the items of `kind`:
  //  - `given` itself when it is a whole ID (nothing is read), shorter than
  //    kMinIDPrefix, the exact ID of an item, or the start of no item's ID
  //    (the core API then reports it as the unknown ID it is);
  //  - the ID of the one item whose ID starts with `given`, ignoring case;
  //  - ErrAmbiguousID when several do, its message listing each ID and name
  //    (the first kMaxListedMatches by ID, and how many more there are).
  // A failure to read the items is not reported here: `given` is returned
  // and the command's own call meets the same failure in its own words.
  errors::Result<std::string> Resolve(const std::string& given, IDKind kind);

 private:
  std::optional<std::string> db_;
};

// The items of `kind` in the database `db`, for the shell completions: one
// line per item, its ID, a tab and its name (control characters, tabs and
// line breaks in the name as blanks). With an empty `prefix` every item, in
// listing order; otherwise the items whose ID starts with it, in ID order.
errors::Result<std::string> IDCompletions(const std::optional<std::string>& db, IDKind kind,
                                          const std::string& prefix = "");

}  // namespace sorvane::cli
