// Arbitrary command lines (the input split at NUL bytes into arguments) run
// in-process against a database in a temporary folder. Checks that every
// run ends with status 0 or 1, and that a parse error is exactly one
// "sorvane: error:" report on standard error with nothing on standard output.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parser.hpp"
#include "sandbox.hpp"
#include "sys/io.hpp"

namespace {

[[noreturn]] void failCheck(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string g_database;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_database = sorvane::fuzz::EnterSandbox("cli") + "/fuzz.db";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"sorvane", "--db", g_database};
  for (size_t start = 0; start <= input.size() && args.size() < 24;) {
    const size_t end = std::min(input.find('\0', start), input.size());
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  // A database named on the command line could be anywhere: the fuzzer must
  // not write outside its folder.
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i].find("--db") != std::string::npos) return -1;
  }

  sorvane::sys::StringWriter out, err;
  sorvane::cli::Context ctx;
  ctx.Writer = &out;
  ctx.Now = [] { return std::chrono::nanoseconds(0); };
  const int status = sorvane::cli::Execute(args, ctx, err);
  if (status != 0 && status != 1) failCheck("exit status", std::to_string(status));
  const std::string& report = err.Text();
  if (!report.empty()) {
    if (status != 1) failCheck("status after a parse error", std::to_string(status));
    if (!out.Text().empty()) failCheck("standard output after a parse error", out.Text());
    if (report.rfind("sorvane: error: ", 0) != 0 || report.back() != '\n') failCheck("parse error", report);
  }
  return 0;
}
