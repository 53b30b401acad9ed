#pragma once

// What a link check found, as the storage layer records it and a listing
// filters on it.

#include <array>
#include <string_view>
#include <utility>

namespace sorvane::db {

// The outcome of one check: the page answered (kOK), answered at another
// address (kRedirected), is no longer there (kGone), or the check could not
// tell (kError).
enum class LinkOutcome { kOK, kRedirected, kGone, kError };

// How each outcome is stored and typed.
inline constexpr std::array<std::pair<std::string_view, LinkOutcome>, 4> kLinkOutcomeTexts{{
    {"ok", LinkOutcome::kOK},
    {"redirected", LinkOutcome::kRedirected},
    {"gone", LinkOutcome::kGone},
    {"error", LinkOutcome::kError},
}};

inline std::string_view LinkOutcomeText(LinkOutcome outcome) {
  for (const auto& [text, value] : kLinkOutcomeTexts) {
    if (value == outcome) return text;
  }
  return "error";
}

// A listing's filter on the last check of each bookmark's current URL:
// kAny filters nothing; kUnchecked keeps the bookmarks whose URL was never
// checked; the others keep the bookmarks whose last check had that outcome.
// Folders have no link and pass only kAny.
enum class Health { kAny, kOK, kRedirected, kGone, kError, kUnchecked };

}  // namespace sorvane::db
