// Arbitrary bytes as the browser host's standard input: one request read,
// dispatched to the core API against a database in a temporary folder, one
// reply written. Checks that the host either fails before writing anything
// or writes exactly one well-formed reply a browser would accept.
//
// The database is made and migrated once per process, and its bytes kept:
// before each input the file is put back as it was then, with no WAL and no
// shared-memory index beside it, so every input meets the same empty
// collection and a crash reproduces from its input alone. The sandbox lives
// in memory where the system offers a memory file system (sandbox.hpp), so
// the syncs of each commit cost nothing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "db/migrate.hpp"
#include "json/json.hpp"
#include "messaging/dispatch.hpp"
#include "messaging/message.hpp"
#include "sandbox.hpp"
#include "sys/io.hpp"

namespace {

using sorvane::messaging::NativeMessage;

[[noreturn]] void failCheck(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Requests that name a database file in "db" are skipped: the file could be
// anywhere, and the fuzzer must not write outside its folder. The default
// database, in that folder, serves every other request. (An empty name is
// SQLite's private temporary database and stays in.)
bool namesADatabase(std::string_view input) {
  sorvane::sys::StringReader reader(input);
  auto request = sorvane::messaging::ReceiveMessage(reader);
  if (!request) return false;
  auto payload = sorvane::json::Parse(request->Payload);
  if (!payload) return false;
  const auto* db = sorvane::json::Member(*payload, "db");
  if (db == nullptr || !db->is_string()) return false;
  // A name holding a NUL is refused before any file is opened: an error
  // path to cover, not a file to fear.
  const auto& name = db->get_ref<const std::string&>();
  return !name.empty() && name.find('\0') == std::string::npos;
}

// An error reply a browser would take: one frame within its limit, kind
// "error", and, unless the request itself held one (errors may quote what
// they were given), its text free of the JSON library's own tags.
void checkErrorReply(const std::string& out, std::string_view input) {
  if (out.size() < 4 || out.size() - 4 > sorvane::messaging::kMaxReplySize) {
    failCheck("the error reply is too long", std::to_string(out.size()));
  }
  sorvane::sys::StringReader reader(out);
  auto reply = sorvane::messaging::ReceiveMessage(reader);
  if (!reply) failCheck("the error reply does not decode", reply.error().Message());
  if (reply->Kind != "error") failCheck("the reply to a failure is not an error", reply->Kind);
  auto payload = sorvane::messaging::GetPayload<sorvane::messaging::ErrorPayload>(*reply);
  if (!payload) failCheck("the error reply's payload does not decode", payload.error().Message());
  if (payload->Error.find("[json.exception") != std::string::npos &&
      input.find("[json.exception") == std::string::npos) {
    failCheck("a library tag", payload->Error);
  }
}

// Fails with the input repeated past the longest error text sent whole, to
// run the cutting of error replies on it.
sorvane::errors::Result<NativeMessage> failWithInput(const NativeMessage& request) {
  std::string text;
  while (!request.Payload.empty() && text.size() < (70u << 10)) text += request.Payload;
  return std::unexpected(sorvane::errors::Error::New(text));
}

constexpr std::uint64_t kLongErrorEvery = 256;

// FNV-1a: any change to the input changes it.
std::uint64_t hashOf(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
  }
  return hash;
}

// The default database and its bytes right after it was made.
std::string g_database;
std::string g_pristine;

std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) failCheck("cannot read", path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Puts the database back as it was made. No connection is open between
// inputs, so nothing holds the file or its WAL.
void resetDatabase() {
  std::error_code ignored;
  std::filesystem::remove(g_database + "-wal", ignored);
  std::filesystem::remove(g_database + "-shm", ignored);
  std::ofstream file(g_database, std::ios::binary | std::ios::trunc);
  file.write(g_pristine.data(), static_cast<std::streamsize>(g_pristine.size()));
  if (!file.flush()) failCheck("cannot reset the database", g_database);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sorvane::fuzz::EnterSandbox("messaging");
  // The default database in the sandbox, made and migrated now. Closing the
  // only connection folds the WAL into the file and removes it, so the
  // file's bytes alone are the whole database.
  {
    auto conn = sorvane::db::connectDB(sorvane::null::NullString{}, "");
    if (!conn) failCheck("the database cannot be made", conn.error().Message());
    g_database = conn->Path();
  }
  if (std::filesystem::exists(g_database + "-wal")) failCheck("the WAL outlived its connection", g_database);
  g_pristine = readAll(g_database);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (namesADatabase(input)) return -1;
  resetDatabase();

  // Encoding and decoding a reply of 64 KiB and more costs about a hundred
  // times what the request itself does: one input in kLongErrorEvery, picked
  // by its bytes, takes that path. (Picked by length, it would be most of
  // them: the fuzzer keeps what finds new paths, and most of its changes
  // keep the length.)
  if (hashOf(input) % kLongErrorEvery == 0) {
    sorvane::sys::StringWriter long_error;
    if (!sorvane::messaging::handleKind(long_error, NativeMessage{"error", std::string(input)}, failWithInput)) {
      failCheck("an error reply was not written", "");
    }
    checkErrorReply(long_error.Text(), input);
  }

  sorvane::sys::StringReader reader(input);
  sorvane::sys::StringWriter writer;
  const auto dispatched = sorvane::messaging::Dispatch(reader, writer);
  const std::string& out = writer.Text();

  if (!dispatched) {
    if (!out.empty()) failCheck("a failed dispatch wrote", out.substr(0, 200));
    return 0;
  }
  sorvane::sys::StringReader reply_reader(out);
  auto reply = sorvane::messaging::ReceiveMessage(reply_reader);
  if (!reply) failCheck("the reply does not decode", reply.error().Message());
  if (out.size() - 4 > sorvane::messaging::kMaxReplySize)
    failCheck("the reply is too long", std::to_string(out.size()));
  char extra;
  if (reply_reader.Read(&extra, 1).value_or(0) != 0) failCheck("bytes after the reply", out.substr(0, 200));
  static const std::set<std::string> kReplyKinds = {"book", "books", "tags", "void", "error"};
  if (!kReplyKinds.contains(reply->Kind)) failCheck("unexpected reply kind", reply->Kind);
  if (!sorvane::json::Parse(reply->Payload)) failCheck("the reply's payload is not JSON", reply->Payload);
  if (reply->Kind == "error") checkErrorReply(out, input);

  return 0;
}
