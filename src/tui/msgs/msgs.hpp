#pragma once

// The messages the terminal interface's controls and views send each other.
// They travel inside term::Msg (a std::any); a receiver looks for the type it
// handles with std::any_cast<T>(&msg).

#include <cstdint>
#include <string>
#include <vector>

#include "errors/error.hpp"

namespace sorvane::tui::msgs {

// How a table moves its cursor after new rows arrive.
using Direction = int;
inline constexpr Direction DirectionNone = 0;   // stay
inline constexpr Direction DirectionUp = 1;     // one row up
inline constexpr Direction DirectionDown = 2;   // one row down
inline constexpr Direction DirectionStart = 3;  // cursor and frame back to the first row

// A view of the shell.
using View = int;
inline constexpr View ViewBooks = 1;
inline constexpr View ViewError = 2;

// Switch the active view.
struct ViewMsg {
  View value;
};

// New breadcrumbs text for the header.
struct BreadcrumbsMsg {
  std::string value;
};

// The current folder changed to this folder ID; empty: the top level.
struct FolderMsg {
  std::string value;
};

// The text of the input named `Name` changed; the receiver reads the text
// from the input itself.
struct InputChangedMsg {
  std::string Name;
};

// An operation failed; the shell switches to its error view.
struct ErrorMsg {
  errors::Error Err;

  const std::string& Message() const { return Err.Message(); }
};

// New rows for the table named `Name`, and how its cursor moves afterwards.
// `Seq` numbers the load that produced the rows, for a receiver that must
// drop answers that arrive after a newer load was started (the typeahead
// does); 0 when the sender does not number its loads.
template <class T>
struct DataMsg {
  std::string Name;
  std::vector<T> Data;
  Direction Move = DirectionNone;
  std::uint64_t Seq = 0;
};

// The selected row of the table named `Name` changed. `Empty` is true when
// the table has no rows; `Selection` is then an empty row.
template <class T>
struct SelectionChangedMsg {
  std::string Name;
  bool Empty = true;
  T Selection{};
};

}  // namespace sorvane::tui::msgs
