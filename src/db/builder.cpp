/*
 * Turns a Statement's pieces into one SQL string and its bound parameters. Add records pieces in
 * order; Build calls render, which copies each piece's text and replaces each ? with placeholders
 * from the matching Arg, recursing into nested statements so their parameters land at that
 * position, then trims white space.
 */
#include "db/builder.hpp"

#include <fmt/format.h>

#include <string_view>

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

std::string_view joinText(Join join) {
  switch (join) {
    case Join::kSpace:
      return " ";
    case Join::kComma:
      return ",";
    case Join::kAnd:
      return " AND ";
    case Join::kOr:
      return " OR ";
  }
  return " ";
}

}  // namespace

Arg::Arg(const Statement& nested) : value_(std::make_shared<const Statement>(nested)) {}

Statement& Statement::Add(Join join, std::string text, std::vector<Arg> args) {
  pieces_.push_back(Piece{join, std::move(text), std::move(args)});
  return *this;
}

Result<void> Statement::render(std::string& sql, std::vector<Param>& params) const {
  if (pieces_.empty()) return {};
  if (!keyword_.empty()) {
    sql += keyword_;
    sql += ' ';
  }
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (i > 0) sql += joinText(piece.join);
    size_t next = 0;
    for (const char c : piece.text) {
      if (c != '?') {
        sql += c;
        continue;
      }
      if (next == piece.args.size()) {
        return Fail(Error::New(fmt::format("more placeholders than arguments in \"{}\"", piece.text)));
      }
      const auto& arg = piece.args[next++].value_;
      if (const auto* value = std::get_if<Param>(&arg)) {
        sql += '?';
        params.push_back(*value);
      } else if (const auto* list = std::get_if<std::vector<std::string>>(&arg)) {
        for (size_t j = 0; j < list->size(); ++j) {
          if (j > 0) sql += ',';
          sql += '?';
          params.emplace_back((*list)[j]);
        }
      } else {
        // A nested failure stops the whole render; sql and params may already hold partial output,
        // which Build drops by returning the failure.
        if (auto nested = std::get<std::shared_ptr<const Statement>>(arg)->render(sql, params); !nested) {
          return nested;
        }
      }
    }
    // Checked after the text, so every piece must use each of its arguments exactly once.
    if (next != piece.args.size()) {
      return Fail(Error::New(fmt::format("more arguments than placeholders in \"{}\"", piece.text)));
    }
  }
  return {};
}

Result<Built> Statement::Build() const {
  Built built;
  if (auto rendered = render(built.sql, built.params); !rendered) return Fail(rendered.error());
  constexpr std::string_view kSpaces = " \t\n\r\f\v";
  const size_t first = built.sql.find_first_not_of(kSpaces);
  if (first == std::string::npos) {
    built.sql.clear();
  } else {
    // The end is trimmed first so that first stays a valid index for the second erase.
    built.sql.erase(built.sql.find_last_not_of(kSpaces) + 1);
    built.sql.erase(0, first);
  }
  return built;
}

}  // namespace sorvane::db
