#pragma once

// Where bookmark files come from: a file named by the user, whose format is
// told by its content and not by its name, or a browser's profile.

#include <optional>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "sys/system.hpp"
#include "transfer/document.hpp"

namespace sorvane::transfer {

using errors::Result;

// The bookmarks of the file at `path`: a SQLite file is read as Firefox's
// places database, the "mozLz40" magic as a compressed Firefox backup, text
// that starts with "{" (after a byte-order mark and white space) as JSON,
// anything else as bookmark HTML. Only a regular file is read (a pipe is
// opened without waiting), and only up to kMaxFileBytes unless it is a
// places database. Errors: "error reading file: %w" (around "it is a
// folder, not a file", "it is a named pipe, not a file", "it is a character
// device, not a file"..., "it is larger than 64 MiB, more than any bookmark
// file", or the system's), "the file is empty", and those of the format's
// reader (formats.hpp).
Result<Document> ReadFile(const std::string& path);

// The same for bytes already read; a places database cannot be read this way.
Result<Document> ParseBytes(std::string_view bytes);

enum class Browser { kChromium, kChrome, kFirefox };

// The bookmark file of a browser: Chromium's and Chrome's "Bookmarks", or
// Firefox's "places.sqlite". `profile` names a profile folder (or the file
// itself); without it, the default profile in the browser's usual place for
// the operating system: Chromium and Chrome use the profile "Default" of
// their user data folder, Firefox the profile its profiles.ini marks as
// the default (a snap's folders first on Linux). Errors: "no Chromium profile
// at %s" (Chrome, Firefox likewise), "no Bookmarks file in %s", "no
// places.sqlite in %s", "no default profile in %s", and the home folder's.
Result<std::string> BrowserFile(Browser browser, const std::optional<std::string>& profile);
Result<std::string> browserFileInternal(const sys::System& sys, Browser browser,
                                        const std::optional<std::string>& profile);

}  // namespace sorvane::transfer
