/*
 * Creates and removes the per-test scratch folder declared in the header, and adds small helpers
 * that read, write and test files. Only a folder that cannot be created raises an error. Failures
 * in the file helpers are not raised: they show up as an empty read, a missing write or false.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvane::testing {

TempDir::TempDir() {
#ifdef _WIN32
  std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
#else
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sorvane-test-XXXXXX";
#endif
  // mkdtemp fills in the trailing XXXXXX in place, so pattern must be a writable buffer and
  // afterwards holds the created path. Throwing here means a TempDir never exists without its
  // folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may take permissions away to provoke failures; give them back first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  // Owner rwx is added on each subfolder so that remove_all can list and unlink inside it. Every
  // error is ignored so that the destructor never throws.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace sorvane::testing
