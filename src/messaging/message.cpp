/*
 * Defines the JSON form of every host message and the framing it travels in. Each record lists its
 * members once through visitFields. encodeRecord and decodeRecord walk that list and pick an
 * encode or decode overload by each field's type, and a macro turns the pair into ToJSON and
 * FromJSON for each record. The mappers copy core books, link checks and search pages into these
 * records. ReceiveMessage and SendMessage carry the JSON text behind a four-byte little-endian
 * length.
 */
#include "messaging/message.hpp"

#include <algorithm>
#include <concepts>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "messaging/null_json.hpp"

namespace sorvane::messaging {

namespace {

// Each record lists its members once, as (JSON name, field) pairs in wire
// order; encoding and decoding both walk that list.
#define FIELDS(Type)                                    \
  template <class R, class F>                           \
    requires std::same_as<std::remove_const_t<R>, Type> \
  void visitFields(R& r, F&& f)

// The envelope: the kind selects the route in Dispatch, and the payload is decoded later into the
// kind's own record.
FIELDS(NativeMessage) {
  f("kind", r.Kind);
  f("payload", r.Payload);
}
FIELDS(AddBookPayload) {
  f("db", r.DB);
  f("url", r.URL);
  f("name", r.Name);
  f("description", r.Description);
  f("parentId", r.ParentID);
  f("tags", r.Tags);
}
// Holds only the database member; Dispatch decodes every request this way to check the configured
// file.
FIELDS(DatabasePayload) { f("db", r.DB); }
FIELDS(FindURLPayload) {
  f("db", r.DB);
  f("url", r.URL);
}
FIELDS(AddFolderPayload) {
  f("db", r.DB);
  f("name", r.Name);
  f("parentId", r.ParentID);
}
FIELDS(AddTagsPayload) {
  f("db", r.DB);
  f("id", r.ID);
  f("tags", r.Tags);
}
FIELDS(RemoveTagsPayload) {
  f("db", r.DB);
  f("id", r.ID);
  f("tags", r.Tags);
}
FIELDS(ListBooksPayload) {
  f("db", r.DB);
  f("includeBookmarks", r.IncludeBookmarks);
  f("includeFolders", r.IncludeFolders);
  // This record spells "parentID" and "withoutParentID" with a capital D, where the others use
  // "parentId"; requests must match these names exactly.
  f("parentID", r.ParentID);
  f("withoutParentID", r.WithoutParentID);
  f("query", r.Query);
  f("tags", r.Tags);
  f("after", r.After);
  f("order", r.Order);
  f("direction", r.Direction);
  f("first", r.First);
}
FIELDS(ListTagsPayload) {
  f("db", r.DB);
  f("query", r.Query);
  f("after", r.After);
  f("direction", r.Direction);
  f("first", r.First);
}
FIELDS(RemoveBookPayload) {
  f("db", r.DB);
  f("id", r.ID);
}
FIELDS(RemoveFolderPayload) {
  f("db", r.DB);
  f("id", r.ID);
}
FIELDS(UpdateBookPayload) {
  f("db", r.DB);
  f("id", r.ID);
  f("name", r.Name);
  f("url", r.URL);
  f("description", r.Description);
  f("parentId", r.ParentID);
  // Both remove flags are plain booleans; updateBookHandler applies each before its matching
  // value.
  f("removeDescription", r.RemoveDescription);
  f("removeParentID", r.RemoveParentID);
  f("previousBook", r.PreviousBook);
  f("nextBook", r.NextBook);
}
FIELDS(UpdateFolderPayload) {
  f("db", r.DB);
  f("id", r.ID);
  f("name", r.Name);
  f("parentId", r.ParentID);
  f("removeParentID", r.RemoveParentID);
  f("previousBook", r.PreviousBook);
  f("nextBook", r.NextBook);
}
FIELDS(BookDTO) {
  f("id", r.ID);
  f("url", r.URL);
  f("name", r.Name);
  f("description", r.Description);
  f("parentId", r.ParentID);
  f("isFolder", r.IsFolder);
  f("parentName", r.ParentName);
  f("tags", r.Tags);
}
FIELDS(BookPayload) { f("book", r.Book); }
FIELDS(BooksPayload) { f("books", r.Books); }
FIELDS(TagsPayload) { f("tags", r.Tags); }
FIELDS(LinkCheckDTO) {
  f("id", r.ID);
  f("outcome", r.Outcome);
  f("status", r.Status);
  f("finalUrl", r.FinalURL);
  f("error", r.Error);
  f("checked", r.Checked);
}
FIELDS(FoundURLPayload) {
  f("books", r.Books);
  f("checks", r.Checks);
}
FIELDS(VoidPayload) {
  (void)r;
  (void)f;
}
FIELDS(ErrorPayload) { f("error", r.Error); }
FIELDS(ConfigValuePayload) { f("value", r.Value); }
FIELDS(ParentNamesPayload) { f("ParentNames", r.ParentNames); }
FIELDS(SearchPayload) {
  f("db", r.DB);
  f("text", r.Text);
  f("folder", r.Folder);
  f("first", r.First);
  f("after", r.After);
}
FIELDS(SearchResultDTO) {
  f("book", r.Book);
  f("path", r.Path);
  f("matched", r.Matched);
}
FIELDS(SearchResultsPayload) {
  f("results", r.Results);
  f("next", r.Next);
  f("total", r.Total);
}
#undef FIELDS

// --- encoding ---

json::Value encode(const std::string& v) { return v; }
// There is one encode overload per field type, so a record field of a new type needs a matching
// encode and decode, or the visitor fails to compile.
json::Value encode(bool v) { return v; }
json::Value encode(const NullString& v) { return ToJSON(v); }
json::Value encode(const NullInt64& v) { return ToJSON(v); }
json::Value encode(const std::vector<std::string>& v) { return json::Value(v); }
// An empty optional becomes null, while an empty list stays an empty array.
json::Value encode(const std::optional<std::vector<std::string>>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}
json::Value encode(const BookDTO& v) { return ToJSON(v); }
// A list of records, each as its own object.
template <class T>
json::Value encodeRecords(const std::vector<T>& v) {
  // Each element goes through its own ToJSON, so nested records follow their own field lists.
  json::Value out = json::Value::array();
  for (const auto& record : v) out.push_back(ToJSON(record));
  return out;
}
json::Value encode(const std::vector<BookDTO>& v) { return encodeRecords(v); }
json::Value encode(const std::vector<LinkCheckDTO>& v) { return encodeRecords(v); }
json::Value encode(const std::vector<SearchResultDTO>& v) { return encodeRecords(v); }

template <class T>
json::Value encodeRecord(const T& record) {
  json::Value out = json::Value::object();
  // The non-template overloads below for TagsPayload and FoundURLPayload win over this template
  // when ToJSON calls encodeRecord with those types.
  visitFields(record, [&](const char* name, const auto& field) { out[name] = encode(field); });
  return out;
}

// The core API hands out no tags as an empty list where it found none; on the
// wire that absent list is null.
json::Value encodeRecord(const TagsPayload& record) {
  json::Value out = json::Value::object();
  // An empty list therefore goes out as "tags": null, and a list of two as an array of two.
  out["tags"] = record.Tags.empty() ? json::Value(nullptr) : json::Value(record.Tags);
  return out;
}

json::Value encodeRecord(const FoundURLPayload& record) {
  json::Value out = json::Value::object();
  out["books"] = encode(record.Books);
  // An empty check list is left out entirely rather than sent as null.
  if (!record.Checks.empty()) out["checks"] = encode(record.Checks);
  return out;
}

// --- decoding ---

errors::Result<void> decode(const json::Value& obj, const char* name, std::string& v) {
  // Plain strings, booleans and string lists go to json::Read, which decides how missing members
  // are treated.
  return json::Read(obj, name, v);
}
errors::Result<void> decode(const json::Value& obj, const char* name, bool& v) { return json::Read(obj, name, v); }
errors::Result<void> decode(const json::Value& obj, const char* name, std::vector<std::string>& v) {
  return json::Read(obj, name, v);
}
errors::Result<void> decode(const json::Value& obj, const char* name, NullString& v) { return Read(obj, name, v); }
errors::Result<void> decode(const json::Value& obj, const char* name, NullInt64& v) { return Read(obj, name, v); }
errors::Result<void> decode(const json::Value& obj, const char* name, std::optional<std::vector<std::string>>& v) {
  const json::Value* member = json::Member(obj, name);
  // Absent and null both leave v as it was; only a present list replaces it.
  if (member == nullptr || member->is_null()) return {};
  std::vector<std::string> items;
  if (auto ok = json::Read(obj, name, items); !ok) return ok;
  v = std::move(items);
  return {};
}
errors::Result<void> decode(const json::Value& obj, const char* name, BookDTO& v) {
  const json::Value* member = json::Member(obj, name);
  // A missing or null book leaves the default record; anything other than an object fails with the
  // member's name.
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_object()) return errors::Fail(json::TypeError(*member, name, "BookDTO"));
  return FromJSON(*member, v);
}
errors::Result<void> decode(const json::Value& obj, const char* name, std::vector<BookDTO>& v) {
  const json::Value* member = json::Member(obj, name);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_array()) return errors::Fail(json::TypeError(*member, name, "[]BookDTO"));
  std::vector<BookDTO> items;
  items.reserve(member->size());
  for (const auto& element : *member) {
    BookDTO book;
    // Null elements are not rejected here and go on to FromJSON.
    if (!element.is_object() && !element.is_null()) {
      return errors::Fail(json::TypeError(element, name, "BookDTO"));
    }
    if (auto ok = FromJSON(element, book); !ok) return ok;
    items.push_back(std::move(book));
  }
  // v is replaced only after every element has decoded, so a failure leaves it untouched.
  v = std::move(items);
  return {};
}
// A list of records named `type` in errors; absent or null leaves `v` as it is.
template <class T>
errors::Result<void> decodeRecords(const json::Value& obj, const char* name, std::vector<T>& v, std::string_view type) {
  const json::Value* member = json::Member(obj, name);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_array()) return errors::Fail(json::TypeError(*member, name, "[]" + std::string(type)));
  std::vector<T> items;
  items.reserve(member->size());
  for (const auto& element : *member) {
    T record;
    if (auto ok = FromJSON(element, record); !ok) return ok;
    items.push_back(std::move(record));
  }
  v = std::move(items);
  return {};
}
errors::Result<void> decode(const json::Value& obj, const char* name, std::vector<SearchResultDTO>& v) {
  return decodeRecords(obj, name, v, "SearchResultDTO");
}
errors::Result<void> decode(const json::Value& obj, const char* name, std::vector<LinkCheckDTO>& v) {
  return decodeRecords(obj, name, v, "LinkCheckDTO");
}

template <class T>
errors::Result<void> decodeRecord(const json::Value& value, T& out, std::string_view type) {
  // Anything other than an object is rejected before any member is read; type names the record in
  // the error.
  if (auto ok = json::ExpectObject(value, type); !ok) return ok;
  errors::Result<void> result;
  visitFields(out, [&](const char* name, auto& field) {
    // After the first failing member the rest are skipped, so the error names the first bad member
    // in field-list order.
    if (result) result = decode(value, name, field);
  });
  return result;
}

// Four bytes of length sit ahead of every frame, in both directions.
constexpr std::uint32_t kLengthSize = 4;
// The body is read in pieces of at most this size, so that a stream that
// ends early never costs more memory than it delivered.
constexpr std::size_t kReadPiece = 1u << 16;

}  // namespace

#define SORVANE_MESSAGING_DEFINE(Type)                                  \
  json::Value ToJSON(const Type& value) { return encodeRecord(value); } \
  errors::Result<void> FromJSON(const json::Value& json, Type& out) { return decodeRecord(json, out, #Type); }
// Generates ToJSON and FromJSON for each record the list names, then for the three search records;
// #Type puts the record's name into decode errors.
SORVANE_MESSAGING_RECORDS(SORVANE_MESSAGING_DEFINE)
SORVANE_MESSAGING_DEFINE(SearchPayload)
SORVANE_MESSAGING_DEFINE(SearchResultDTO)
SORVANE_MESSAGING_DEFINE(SearchResultsPayload)
#undef SORVANE_MESSAGING_DEFINE

SearchResultsPayload searchPageMapper(const SearchPage& page) {
  SearchResultsPayload payload;
  payload.Results.reserve(page.Results.size());
  for (const auto& result : page.Results) {
    payload.Results.push_back(SearchResultDTO{bookMapper(result.Book), result.Path, result.Matched});
  }
  // Next and Total are set only when the page has them; otherwise they stay null.
  if (page.Next) payload.Next = null::From(*page.Next);
  if (page.Total) payload.Total = null::From(*page.Total);
  return payload;
}

LinkCheckDTO linkCheckMapper(const std::string& id, const LinkCheckResult& check) {
  // A status of 0 is sent as null, the final URL and error are null when the check has none, and
  // the outcome goes out as its text.
  return LinkCheckDTO{
      .ID = id,
      .Outcome = std::string(sorvane::LinkOutcomeText(check.Outcome)),
      .Status = check.Status == 0 ? NullInt64{} : null::From(check.Status),
      .FinalURL = check.FinalURL ? null::From(*check.FinalURL) : NullString{},
      .Error = check.Error ? null::From(*check.Error) : NullString{},
      .Checked = check.Checked,
  };
}

BookDTO bookMapper(const Book& book) {
  return BookDTO{
      .ID = book.ID,
      .URL = null::NullStringFromPtr(book.URL),
      .Name = book.Name,
      .Description = null::NullStringFromPtr(book.Description),
      .ParentID = null::NullStringFromPtr(book.ParentID),
      .IsFolder = book.IsFolder,
      .ParentName = null::NullStringFromPtr(book.ParentName),
      .Tags = book.Tags,
  };
}

// This is the same text SendMessage writes, without the length, so handleKind's size check
// measures the frame's body.
std::string EncodeMessage(const NativeMessage& message) { return json::Dump(ToJSON(message)); }

errors::Result<NativeMessage> ReceiveMessage(sys::Reader& reader) {
  unsigned char prefix[kLengthSize];
  if (auto ok = sys::ReadFull(reader, reinterpret_cast<char*>(prefix), kLengthSize); !ok) {
    return errors::Fail(ok.error());
  }
  // The length is read little-endian: bytes 00 01 00 00 give 256, and 10 00 00 00 give 16.
  const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) | static_cast<std::uint32_t>(prefix[1]) << 8 |
                               static_cast<std::uint32_t>(prefix[2]) << 16 |
                               static_cast<std::uint32_t>(prefix[3]) << 24;
  // The announced length is checked before any memory is taken for the body.
  if (length > kMaxRequestSize) {
    return errors::Fail(errors::Error::New(
        fmt::format("message too long: {} bytes announced, at most {} accepted", length, kMaxRequestSize)));
  }
  std::string body;
  while (body.size() < length) {
    const std::size_t done = body.size();
    // Example: an announced 150000 grows the buffer to 65536, then 131072, then 150000, when each
    // read fills its piece.
    body.resize(done + std::min<std::size_t>(kReadPiece, length - done));
    auto n = reader.Read(body.data() + done, body.size() - done);
    if (!n) return errors::Fail(n.error());
    // Zero bytes before the body is complete means the stream ended early.
    if (*n == 0) return errors::Fail(errors::Error::New("unexpected EOF"));
    // A short read shrinks the buffer back to the bytes that arrived, and the loop asks for the
    // rest.
    body.resize(done + *n);
  }
  // The body is parsed as untrusted input before the envelope is decoded from it.
  auto parsed = json::ParseUntrusted(body);
  if (!parsed) return errors::Fail(parsed.error());
  NativeMessage message;
  if (auto ok = FromJSON(*parsed, message); !ok) return errors::Fail(ok.error());
  return message;
}

errors::Result<void> SendMessage(const NativeMessage& message, sys::Writer& writer) {
  const std::string text = EncodeMessage(message);
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return errors::Fail(errors::Error::New(fmt::format("message too long to send: {} bytes", text.size())));
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  // The length is written little-endian, as ReceiveMessage reads it: 300 is sent as 2C 01 00 00.
  const char prefix[kLengthSize] = {
      static_cast<char>(length & 0xFF),
      static_cast<char>((length >> 8) & 0xFF),
      static_cast<char>((length >> 16) & 0xFF),
      static_cast<char>((length >> 24) & 0xFF),
  };
  // The prefix goes first, then the body, then a flush; the error of the first failing step is the
  // result.
  if (auto ok = writer.Write(std::string_view(prefix, kLengthSize)); !ok) return ok;
  if (auto ok = writer.Write(text); !ok) return ok;
  return writer.Flush();
}

}  // namespace sorvane::messaging
