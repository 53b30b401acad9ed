#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace sorvane::sys {

// Which step of ReplaceFile failed: making the new file take the path, or
// putting the bytes into it.
enum class ReplaceStage { kCreate, kWrite };

struct ReplaceFailure {
  ReplaceStage stage;
  errors::Error error;
};

// Gives `path` exactly `content`. The bytes go to a temporary file in the
// same folder, reach the disk, and are renamed over `path`, so a crash leaves
// either the old file or the new one, never a truncated one. A replaced file
// keeps its permission bits; a new one gets 0666 less the umask. The
// temporary file has no name until its bytes are on the disk where the file
// system allows it; temporary files that processes which no longer run left
// beside `path` are removed first.
std::expected<void, ReplaceFailure> ReplaceFile(const std::string& path, std::string_view content);

}  // namespace sorvane::sys
