#pragma once

// The browser host's wire format: a 32-bit little-endian length, then one
// JSON envelope {"kind","payload"} whose payload is the JSON text of one
// payload record carried as a string. The command line's JSON output uses
// the same envelope and records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/search.hpp"
#include "core/sorvane.hpp"
#include "errors/error.hpp"
#include "json/json.hpp"
#include "null/null.hpp"
#include "sys/io.hpp"

namespace sorvane::messaging {

using null::NullInt64;
using null::NullString;

// What a message asks for or answers with ("add-book", "book", "error", ...).
using MessageKind = std::string;

struct NativeMessage {
  MessageKind Kind;
  std::string Payload;  // JSON text of the payload record

  friend bool operator==(const NativeMessage&, const NativeMessage&) = default;
};

// The longest request body ReceiveMessage accepts. Far above any real
// request; a longer announcement is refused before anything is allocated.
inline constexpr std::uint32_t kMaxRequestSize = 64u << 20;

// The longest reply body browsers deliver; a longer one is lost on the way
// and the extension learns only that communication failed.
inline constexpr std::size_t kMaxReplySize = 1u << 20;

// --- Request payloads (browser to host) -----------------------------------------
// Optional members are NullString/NullInt64: Valid when the member carried a
// value (missing and null are alike). A list held in std::optional is absent
// when the member was missing or null; an empty array is a given, empty list.

struct AddBookPayload {
  NullString DB;
  std::string URL;
  NullString Name;
  NullString Description;
  NullString ParentID;
  std::optional<std::vector<std::string>> Tags;
};

// Every request's database member alone, read before the request is handled.
struct DatabasePayload {
  NullString DB;
};

// "find-url": the bookmarks at this address.
struct FindURLPayload {
  NullString DB;
  std::string URL;
};

struct AddFolderPayload {
  NullString DB;
  std::string Name;
  NullString ParentID;
};

struct AddTagsPayload {
  NullString DB;
  std::string ID;
  std::optional<std::vector<std::string>> Tags;
};

struct RemoveTagsPayload {
  NullString DB;
  std::string ID;
  std::optional<std::vector<std::string>> Tags;
};

// Note the member names "parentID" and "withoutParentID" (capital ID), unlike
// every other record's "parentId".
struct ListBooksPayload {
  NullString DB;
  bool IncludeBookmarks = false;
  bool IncludeFolders = false;
  NullString ParentID;
  bool WithoutParentID = false;
  NullString Query;
  std::optional<std::vector<std::string>> Tags;
  NullString After;
  std::string Order;
  std::string Direction;
  NullInt64 First;
};

struct ListTagsPayload {
  NullString DB;
  NullString Query;
  NullString After;
  std::string Direction;
  NullInt64 First;
};

struct RemoveBookPayload {
  NullString DB;
  std::string ID;
};

struct RemoveFolderPayload {
  NullString DB;
  std::string ID;
};

struct UpdateBookPayload {
  NullString DB;
  std::string ID;
  NullString Name;
  NullString URL;
  NullString Description;
  NullString ParentID;
  bool RemoveDescription = false;
  bool RemoveParentID = false;
  NullString PreviousBook;
  NullString NextBook;
};

struct UpdateFolderPayload {
  NullString DB;
  std::string ID;
  NullString Name;
  NullString ParentID;
  bool RemoveParentID = false;
  NullString PreviousBook;
  NullString NextBook;
};

// --- Reply payloads (host to browser, and the command line's JSON output) ---------

// One bookmark or folder on the wire; absent optional values are null.
struct BookDTO {
  std::string ID;
  NullString URL;
  std::string Name;
  NullString Description;
  NullString ParentID;
  bool IsFolder = false;
  NullString ParentName;
  std::vector<std::string> Tags;  // always an array, [] when none

  friend bool operator==(const BookDTO&, const BookDTO&) = default;
};

struct BookPayload {
  BookDTO Book;
};

struct BooksPayload {
  std::vector<BookDTO> Books;
};

// The last link check of a bookmark, for the popup's saved view.
struct LinkCheckDTO {
  std::string ID;       // the bookmark's
  std::string Outcome;  // "ok", "redirected", "gone" or "error"
  NullInt64 Status;     // the last HTTP status, when one came
  NullString FinalURL;  // where the redirects ended, when they did
  NullString Error;     // why the check failed, in words
  std::string Checked;  // when, UTC "YYYY-MM-DD HH:MM:SS"

  friend bool operator==(const LinkCheckDTO&, const LinkCheckDTO&) = default;
};

// The answer to "find-url" (kind "books"): the bookmarks at the address and
// the last check of those that were checked. "checks" is left out when
// there is none, so that an answer without checks reads exactly as the
// plain list of bookmarks did, and readers that know no checks skip it.
struct FoundURLPayload {
  std::vector<BookDTO> Books;
  std::vector<LinkCheckDTO> Checks;
};

// An empty list stands for the list the core API left absent (a tag query
// that found nothing) and is written as null.
struct TagsPayload {
  std::vector<std::string> Tags;
};

// Encodes as {}.
struct VoidPayload {};

struct ErrorPayload {
  std::string Error;
};

struct ConfigValuePayload {
  std::string Value;
};

// The member is "ParentNames", capitalised as written.
struct ParentNamesPayload {
  std::vector<std::string> ParentNames;
};

// --- The ranked search ("search" asks, "search-results" answers) ----------------

struct SearchPayload {
  NullString DB;
  std::string Text;
  NullString Folder;
  NullInt64 First;
  NullString After;
};

struct SearchResultDTO {
  BookDTO Book;
  std::vector<std::string> Path;     // folder names from the top
  std::vector<std::string> Matched;  // "name", "url", "description", "tags"

  friend bool operator==(const SearchResultDTO&, const SearchResultDTO&) = default;
};

// "next" is null after the last page.
struct SearchResultsPayload {
  std::vector<SearchResultDTO> Results;
  NullString Next;
  NullInt64 Total;  // null when the search did not count its matches
};

// The wire form of a page of the ranked search.
SearchResultsPayload searchPageMapper(const SearchPage& page);

// The wire form of the last check of bookmark `id`: a status of 0 (none
// came) is null.
LinkCheckDTO linkCheckMapper(const std::string& id, const LinkCheckResult& check);

// The wire form of `book`: its order key is dropped; URL, description, parent
// and parent name are null when the book has none.
BookDTO bookMapper(const Book& book);

// --- JSON of the records ------------------------------------------------------------
// ToJSON writes the members in the order above. FromJSON reads by the
// system's JSON rules into a fresh record: member names exact, else without
// regard to letter case; null or missing leaves a field empty; a value of the
// wrong type, or a document that is not an object (null aside), fails.

// Every record with a JSON form, for declaring and defining the pair below.
// clang-format off
#define SORVANE_MESSAGING_RECORDS(X)                                                   \
  X(NativeMessage)                                                                     \
  X(AddBookPayload) X(AddFolderPayload) X(AddTagsPayload) X(RemoveTagsPayload)         \
  X(ListBooksPayload) X(ListTagsPayload) X(RemoveBookPayload) X(RemoveFolderPayload)   \
  X(UpdateBookPayload) X(UpdateFolderPayload)                                          \
  X(DatabasePayload) X(FindURLPayload)                                                 \
  X(BookDTO) X(BookPayload) X(BooksPayload) X(TagsPayload) X(VoidPayload)              \
  X(ErrorPayload) X(ConfigValuePayload) X(ParentNamesPayload)                         \
  X(LinkCheckDTO) X(FoundURLPayload)
// clang-format on

#define SORVANE_MESSAGING_DECLARE(Type)  \
  json::Value ToJSON(const Type& value); \
  errors::Result<void> FromJSON(const json::Value& json, Type& out);
SORVANE_MESSAGING_RECORDS(SORVANE_MESSAGING_DECLARE)
SORVANE_MESSAGING_DECLARE(SearchPayload)
SORVANE_MESSAGING_DECLARE(SearchResultDTO)
SORVANE_MESSAGING_DECLARE(SearchResultsPayload)
#undef SORVANE_MESSAGING_DECLARE

// The envelope's JSON text, {"kind":...,"payload":...}, without framing.
std::string EncodeMessage(const NativeMessage& message);

// The envelope `kind` around the JSON text of `payload`. The records always
// encode; the Result is the envelope operations' common shape.
template <class T>
errors::Result<NativeMessage> PayloadToMessage(MessageKind kind, const T& payload) {
  return NativeMessage{std::move(kind), json::Dump(ToJSON(payload))};
}

// Decodes the message's payload text into a T; the kind is not looked at.
// Errors: "unexpected end of JSON input" for an empty payload, "invalid JSON
// at byte N: <what is wrong>" for bad JSON, a type error for a member of the wrong type.
template <class T>
errors::Result<T> GetPayload(const NativeMessage& message) {
  auto parsed = json::ParseUntrusted(message.Payload);
  if (!parsed) return errors::Fail(parsed.error());
  T out{};
  if (auto ok = FromJSON(*parsed, out); !ok) return errors::Fail(ok.error());
  return out;
}

// Reads one framed message. Errors: "EOF" when the stream is empty, "unexpected
// EOF" when it ends inside the length or the body, "message too long: ..."
// for an announced length above kMaxRequestSize, the JSON decoder's errors.
// Memory grows only with the bytes that actually arrive.
errors::Result<NativeMessage> ReceiveMessage(sys::Reader& reader);

// Writes the length and the envelope's text, then flushes: both have reached
// the stream when it returns. Returns the first write error.
errors::Result<void> SendMessage(const NativeMessage& message, sys::Writer& writer);

}  // namespace sorvane::messaging
