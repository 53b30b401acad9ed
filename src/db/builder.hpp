#pragma once

// Assembles SQL statements from pieces with ? placeholders. Values never
// enter the text: every one becomes a placeholder and a bound parameter.

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/db.hpp"

namespace sorvane::db {

class Statement;

// How a piece is joined to the piece before it. The first piece of a
// statement is taken as it is.
enum class Join {
  kSpace,  // " "
  kComma,  // "," (no space)
  kAnd,    // " AND "
  kOr,     // " OR "
};

// What fills one ? of a piece: a single value (one placeholder), a list of
// texts (one placeholder per element, joined by commas; an empty list leaves
// nothing, so "IN (?)" reads "IN ()") or a nested statement (its rendered
// text, its parameters taking this position).
class Arg {
 public:
  template <class T>
    requires std::is_constructible_v<Param, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Arg>)
  Arg(T&& value) : value_(Param(std::forward<T>(value))) {}        // NOLINT(google-explicit-constructor)
  Arg(std::vector<std::string> list) : value_(std::move(list)) {}  // NOLINT(google-explicit-constructor)
  Arg(const Statement& nested);                                    // NOLINT(google-explicit-constructor)

 private:
  friend class Statement;
  std::variant<Param, std::vector<std::string>, std::shared_ptr<const Statement>> value_;
};

// The SQL text and its parameters, one per ?, in order.
struct Built {
  std::string sql;
  std::vector<Param> params;
};

class Statement {
 public:
  Statement() = default;
  // A statement that, when it has pieces, renders as `keyword`, a space and
  // its pieces (WHERE, SET); without pieces it renders as empty text.
  explicit Statement(std::string keyword) : keyword_(std::move(keyword)) {}

  // Appends a piece; `args` fill its ? in order.
  Statement& Add(Join join, std::string text, std::vector<Arg> args = {});
  // The first piece, or one whose join does not matter.
  Statement& Add(std::string text, std::vector<Arg> args = {}) {
    return Add(Join::kSpace, std::move(text), std::move(args));
  }

  bool Empty() const { return pieces_.empty(); }

  // The final text (leading and trailing white space removed) and its
  // parameters. Fails when a piece has more or fewer arguments than ?.
  Result<Built> Build() const;

 private:
  struct Piece {
    Join join;
    std::string text;
    std::vector<Arg> args;
  };

  Result<void> render(std::string& sql, std::vector<Param>& params) const;

  std::string keyword_;
  std::vector<Piece> pieces_;
};

}  // namespace sorvane::db
