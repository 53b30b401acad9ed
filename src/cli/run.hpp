#pragma once

// The shape every Run shares: the failure path, the success line with the
// elapsed time, and the database option.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cli/context.hpp"
#include "cli/duration.hpp"
#include "cli/format.hpp"
#include "core/sorvane.hpp"
#include "errors/error.hpp"

namespace sorvane::cli::detail {

// Prints `err` in the chosen format and ends the command with status 1.
inline errors::Result<void> fail(Context& ctx, const errors::Error& err) {
  formatError(*ctx.Writer, ctx.Formatter, err, ctx.Screen);
  ctx.ReturnCode(1);
  return {};
}

// The success line `line` with the elapsed time in place of its "%s".
inline void succeed(Context& ctx, std::string_view line, std::chrono::nanoseconds elapsed) {
  std::string text(line);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, DurationText(elapsed));
  formatSuccess(*ctx.Writer, ctx.Formatter, text, ctx.Screen);
}

// Ends a Run: the error, or the elapsed time (taken before anything is
// printed), the result through `print` and the success line.
template <class T, class Print>
errors::Result<void> finish(Context& ctx, std::chrono::nanoseconds start, const errors::Result<T>& result,
                            std::string_view line, Print print) {
  if (!result) return fail(ctx, result.error());
  const auto elapsed = ctx.Now() - start;
  if constexpr (std::is_void_v<T>) {
    print();
  } else {
    print(*result);
  }
  succeed(ctx, line, elapsed);
  return {};
}

// Result printers for finish().
inline auto printBook(Context& ctx) {
  return [&ctx](const Book& book) { formatBookResults(*ctx.Writer, ctx.Formatter, {book}, ctx.Screen); };
}
inline auto printBooks(Context& ctx) {
  return [&ctx](const std::vector<Book>& books) { formatBookResults(*ctx.Writer, ctx.Formatter, books, ctx.Screen); };
}

// Expands the command's short IDs; runs after the checks of exclusive flags,
// which must not touch the database, and before the options are built.
inline errors::Result<void> expandIDs(Context& ctx) {
  if (!ctx.ExpandIDs) return {};
  return ctx.ExpandIDs();
}

// The page's title and description (check_commands.cpp), each left empty
// where the command gave its own (`name`, `description`); nothing when both
// were given or the page cannot be read, which is said on standard error.
std::optional<PageInfo> fetchMissing(const std::string& url, bool name, bool description);

template <class Options>
Options& withDB(Options& options, const Context& ctx) {
  if (ctx.DB) options.WithDB(*ctx.DB);
  return options;
}

}  // namespace sorvane::cli::detail
