/*
 * Converts between Unix seconds and "YYYY-MM-DD HH:MM:SS" text in the proleptic Gregorian
 * calendar, with no time zone, and gives small helpers for import and export: format names,
 * whitespace trimming, comma-separated tag splitting, node counting and the nesting error.
 * ParseDateTime builds seconds from the parsed fields and then checks them by formatting them back
 * with DateTimeText, so the two must stay exact inverses.
 */
#include "transfer/document.hpp"

#include <fmt/format.h>

namespace sorvane::transfer {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (H. Hinnant's algorithm, exact for every representable year).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years start on 1 March here, so January and February belong to the year before and a leap day
  // falls at a year's end.
  y -= m <= 2 ? 1 : 0;
  // Floor division into 400-year eras of 146097 days, also for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080; 4*146097+135080-719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year, month, day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// The unsigned number of exactly `width` digits at `text[at]`.
std::optional<std::int64_t> digits(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kHTML:
      return "bookmark HTML";
    case Format::kChromium:
      return "Chromium bookmarks";
    case Format::kFirefoxJSON:
      return "Firefox backup";
    case Format::kFirefoxPlaces:
      return "Firefox places database";
    case Format::kSorvane:
      return "Sorvane JSON";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot give npos here, since some non-space byte exists.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

void AppendTags(std::vector<std::string>& out, std::string_view text) {
  while (!text.empty()) {
    // Without a comma, substr(0, npos) takes the whole rest, which is the last piece; empty pieces
    // such as in "a,,b" are skipped.
    const size_t comma = text.find(',');
    const std::string_view piece = Trim(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

std::string DateTimeText(std::int64_t seconds) {
  // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
  // gives days -1, rest 86399, "1969-12-31 23:59:59".
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  const Civil date = civilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day, rest / 3600,
                     rest / 60 % 60, rest % 60);
}

std::optional<std::int64_t> ParseDateTime(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS, nothing more and nothing less.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // Any field holding a non-digit, a sign included, rejects the text.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  // 31 February and its kind do not come back as written.
  if (DateTimeText(seconds) != text) return std::nullopt;
  return seconds;
}

errors::Error TooDeep() { return errors::Error::New(fmt::format("folders nested deeper than {} levels", kMaxDepth)); }

std::int64_t CountNodes(const std::vector<Node>& nodes) {
  std::int64_t count = 0;
  // Each node counts once plus all of its descendants, at every depth.
  for (const auto& node : nodes) count += 1 + CountNodes(node.children);
  return count;
}

}  // namespace sorvane::transfer
