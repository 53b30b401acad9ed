/*
 * Normalises addresses so that spellings differing only in the letter case of scheme or host
 * compare equal. It also finds the bookmarks whose stored address normalises to the same text as a
 * given one. normalize lowercases the scheme and, for host schemes followed by "//", the host,
 * then makes sure a path starting with "/" follows. spellings lists the exact texts a stored
 * address may have to normalise to that result; FindURL fetches those and keeps only the rows that
 * really agree. The file also checks that a database file named in the config exists.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame.hpp"
#include "core/sorvane.hpp"
#include "core/validate.hpp"
#include "db/db.hpp"
#include "paths/paths.hpp"
#include "sys/system.hpp"

namespace sorvane {

using errors::Fail;

namespace {

// The schemes whose addresses have a host, which browsers write in lower
// case and follow with at least "/".
constexpr std::array<std::string_view, 6> kHostSchemes = {"http", "https", "ws", "wss", "ftp", "file"};

// ASCII only and independent of the locale; every other byte, including UTF-8 bytes, passes
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme grammar: a letter first, then letters, digits, "+", "-" or ".".
bool schemeChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

struct Normalized {
  std::string url;
  // Where the path begins, for an address with a host; npos otherwise.
  size_t path = std::string::npos;
};

Normalized normalize(std::string_view url) {
  const size_t colon = url.find(':');
  // No colon, or a colon at the very start, means there is no scheme. The text comes back
  // unchanged with path left at npos.
  if (colon == std::string_view::npos || colon == 0) return {std::string(url)};
  for (size_t i = 0; i < colon; ++i) {
    // A character outside the scheme grammar before the first colon (as in "a b:c" or "/x:y")
    // shows the colon is not a scheme separator, so the input is kept verbatim.
    if (!schemeChar(url[i], i == 0)) return {std::string(url)};
  }
  Normalized out;
  // One byte extra, for the "/" that may be added after the authority.
  out.url.reserve(url.size() + 1);
  for (size_t i = 0; i < colon; ++i) out.url += lower(url[i]);
  const bool host_scheme = std::ranges::find(kHostSchemes, out.url) != kHostSchemes.end();
  std::string_view rest = url.substr(colon + 1);
  out.url += ':';
  // Other schemes, or a host scheme without "//" (such as "mailto:X" or "http:foo"), keep the rest
  // verbatim and path stays npos.
  if (!host_scheme || !rest.starts_with("//")) {
    out.url += rest;
    return out;
  }
  out.url += "//";
  rest.remove_prefix(2);
  // The authority ends at the first "/", "?" or "#". find_first_of returns npos when there is
  // none, and min clamps that to the end of the text.
  const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, end);
  // The user and password before "@" keep their case; the host loses it.
  const size_t at = authority.rfind('@');
  // host is the offset of the host inside the authority: just past the last "@", or 0 when there
  // is none.
  const size_t host = at == std::string_view::npos ? 0 : at + 1;
  out.url += authority.substr(0, host);
  for (const char c : authority.substr(host)) out.url += lower(c);
  rest.remove_prefix(end);
  out.path = out.url.size();
  if (!rest.starts_with('/')) out.url += '/';
  out.url += rest;
  return out;
}

// The ways of writing `normal` that differ from it in more than letter
// case: with the root path "/" left out.
std::vector<std::string> spellings(const Normalized& normal) {
  // The normalised text itself always comes first.
  std::vector<std::string> all{normal.url};
  const size_t path = normal.path;
  if (path == std::string::npos) return all;
  const std::string& url = normal.url;
  const bool root = path + 1 == url.size() || url[path + 1] == '?' || url[path + 1] == '#';
  if (root) all.push_back(url.substr(0, path) + url.substr(path + 1));
  return all;
}

}  // namespace

std::string NormalizeURL(std::string_view url) { return normalize(url).url; }

Result<std::vector<Book>> FindURL(const std::string& url, const FindURLOptions& options) {
  // Normalising adds at most the root "/" to a stored address.
  if (url.empty() || url.size() > kMaxURLLength + 1) return std::vector<Book>{};
  const Normalized normal = normalize(url);
  return detail::onConnection<std::vector<Book>>("error getting config while finding an address: %w", options.DB,
                                                 [&](db::Transaction& tx) -> Result<std::vector<Book>> {
                                                   // Rows are looked up by the exact candidate
                                                   // spellings.
                                                   auto rows = db::GetBooksByURL(tx, spellings(normal));
                                                   if (!rows)
                                                     return Fail("error while finding an address: %w", rows.error());
                                                   std::vector<Book> found;
                                                   for (const auto& row : *rows) {
                                                     // A row is kept only when its address is non-null
                                                     // and normalises to exactly the same text as the
                                                     // query.
                                                     if (row.URL.Valid && NormalizeURL(row.URL.String) == normal.url)
                                                       found.push_back(toBook(row));
                                                   }
                                                   return found;
                                                 });
}

Result<void> CheckConfiguredDatabase(const NullString& db) {
  // Runs the check against the real system; the internal variant takes any sys::System, so the
  // lookups can be substituted.
  return checkConfiguredDatabaseInternal(sys::System::Real(), db);
}

Result<void> checkConfiguredDatabaseInternal(const sys::System& sys, const NullString& db) {
  // A database given explicitly is not checked here.
  if (db.Valid) return {};
  auto path = paths::configInternal(sys);
  if (!path) return Fail("error getting config path while checking the database: %w", path.error());
  auto cfg = config::getConfigInternal(sys, *path);
  if (!cfg) {
    // Having no config file at all is not an error: nothing is named, so nothing can be missing.
    if (cfg.error().Is(ErrConfigMissing)) return {};
    return Fail("error getting config while checking the database: %w", cfg.error());
  }
  // A config that names no database likewise passes.
  if (cfg->DB.empty()) return {};
  // Any other trouble with the file is for opening it to report.
  auto found = sys.look_up(cfg->DB);
  // Fails only when the lookup reports that the file does not exist.
  if (found || !found.error().Is(sys::ErrNotExist)) return {};
  // The message names both the missing file and the config file that names it.
  return Fail(errors::Error(
      ErrConfiguredDatabaseMissing,
      fmt::format("database file not found: {} is named in {} and does not exist; run \"sorvane list all\" in a "
                  "terminal to create an empty one there, or \"sorvane config db set FILE\" to use another file",
                  cfg->DB, *path)));
}

}  // namespace sorvane
