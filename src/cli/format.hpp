#pragma once

// The six ways a command prints, in the two formats: "pretty" draws boxes and
// tables for a terminal, "json" writes the envelope of the browser host (a
// kind and the payload's JSON text as a string). Success lines are shown only
// in pretty mode; any other format prints nothing. Write errors are ignored.

#include <string>
#include <string_view>
#include <vector>

#include "cli/context.hpp"
#include "core/search.hpp"
#include "core/sorvane.hpp"
#include "errors/error.hpp"
#include "sys/io.hpp"

namespace sorvane::cli {

// Returned by the commands that refuse two flags given together.
inline const errors::Sentinel ErrFolderNoFolderExclusive{"folder/no-folder mutually exclusive"};
inline const errors::Sentinel ErrDescriptionNoDescriptionExclusive{"description/no-description mutually exclusive"};

// The sentence shown for `err`: the first known sentinel that it is or wraps
// gives a fixed sentence, otherwise its own full message.
std::string friendlyMessage(const errors::Error& err);

// Pretty: `text` in a bold green box. JSON: nothing.
void formatSuccess(sys::Writer& writer, const Formatter& formatter, std::string_view text, const Screen& screen);

// Pretty: the friendly message in a bold red box. JSON: an "error" envelope,
// no line break after it.
void formatError(sys::Writer& writer, const Formatter& formatter, const errors::Error& err, const Screen& screen);

// Pretty: one table per book (none for an empty list). JSON: a "books"
// envelope and a line break.
void formatBookResults(sys::Writer& writer, const Formatter& formatter, const std::vector<Book>& books,
                       const Screen& screen);

// Pretty: one box per tag. JSON: a "tags" envelope (null for no tags) and a
// line break.
void formatTagResults(sys::Writer& writer, const Formatter& formatter, const std::vector<std::string>& tags,
                      const Screen& screen);

// Pretty: the location in a box, "N/A" when empty. JSON: a "config-value"
// envelope, no line break after it.
void formatConfigResult(sys::Writer& writer, const Formatter& formatter, std::string_view location,
                        const Screen& screen);

// Pretty: the names joined with " > " in a box. JSON: a "parent-names"
// envelope and a line break.
void formatParentNames(sys::Writer& writer, const Formatter& formatter, const std::vector<std::string>& names,
                       const Screen& screen);

// Pretty: the undo's sentence in a box. JSON: an "undone" envelope,
// {"summary", "change"}, and a line break.
void formatUndoResult(sys::Writer& writer, const Formatter& formatter, const UndoReport& report, const Screen& screen);

// Pretty: a table of the changes (none for an empty list). JSON: a "changes"
// envelope, {"changes": [{"id", "time", "kind", "summary", "undone"}]}, and a
// line break.
void formatChanges(sys::Writer& writer, const Formatter& formatter, const std::vector<Change>& changes,
                   const Screen& screen);

// Pretty: each result with its folder path, URL and tags, the text that
// `search` matched in bold, then how many there are and the cursor of the
// next page. JSON: a "search-results" envelope and a line break.
void formatSearchResults(sys::Writer& writer, const Formatter& formatter, const SearchPage& page,
                         std::string_view search, const Screen& screen);

}  // namespace sorvane::cli
