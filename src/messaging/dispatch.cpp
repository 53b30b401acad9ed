/*
 * Answers one browser request. Dispatch reads a length-prefixed message, finds its kind in a fixed
 * route table, and answers with an "error" reply when the configured database file is missing;
 * otherwise it hands the request to handleKind. handleKind runs the handler, turns a failure or an
 * oversized reply into an "error" reply, and sends that one reply. Each handler decodes its
 * payload, copies only members carrying a value into the core API's options, calls the core
 * function and maps the result into a reply payload.
 */
#include "messaging/dispatch.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/search.hpp"
#include "core/sorvane.hpp"

namespace sorvane::messaging {

namespace {

using errors::Fail;
using errors::Result;

// One table entry: the request kind, compared byte for byte with the envelope's kind, and the
// handler it runs.
struct Route {
  std::string_view kind;
  Handler handler;
};

// Dispatch scans this in order and takes the first match. The size is written out, so adding a
// route also means raising it.
constexpr std::array<Route, 12> kRoutes = {{
    {"add-book", addBookHandler},
    {"add-folder", addFolderHandler},
    {"add-tags", addTagsHandler},
    {"list-books", listBooksHandler},
    {"list-tags", listTagsHandler},
    {"remove-book", removeBookHandler},
    {"remove-folder", removeFolderHandler},
    {"remove-tags", removeTagsHandler},
    {"update-book", updateBookHandler},
    {"update-folder", updateFolderHandler},
    {"search", searchHandler},
    {"find-url", findURLHandler},
}};

// A core failure passes through as the error, so handleKind answers it with an "error" reply;
// success becomes a "book" reply with the mapped record.
Result<NativeMessage> bookReply(Result<Book> book) {
  if (!book) return Fail(book.error());
  return PayloadToMessage("book", BookPayload{bookMapper(*book)});
}

// Works like bookReply for calls with nothing to return: success is a "void" reply with an empty
// payload.
Result<NativeMessage> voidReply(Result<void> done) {
  if (!done) return Fail(done.error());
  return PayloadToMessage("void", VoidPayload{});
}

// The longest error text sent whole. JSON escapes a byte into at most six
// and the envelope escapes the payload once more, at most seven bytes in
// all, so an error reply stays well inside kMaxReplySize.
constexpr std::size_t kMaxErrorText = 64u << 10;

// `text` cut to at most `limit` bytes, on a character boundary, with the
// number of bytes left out said at the end.
std::string capped(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // The count is measured from the cut, not the limit, so it includes bytes stepped back over; in
  // the example it is the size minus 4.
  return fmt::format("{}… ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

Result<NativeMessage> errorReply(const std::string& text) {
  // Every error reply goes through here, so no error text sent is longer than kMaxErrorText plus
  // the note.
  return PayloadToMessage("error", ErrorPayload{capped(text, kMaxErrorText)});
}

// Fails when the request leaves the database to the configuration and the
// file configured is gone: a browser's request must not quietly start a new,
// empty collection in its place. A payload that does not decode is left for
// its handler to report.
Result<void> configuredDatabaseThere(const NativeMessage& request) {
  // Any request is decoded as DatabasePayload, which reads only the "db" member.
  auto payload = GetPayload<DatabasePayload>(request);
  if (!payload) return {};
  return CheckConfiguredDatabase(payload->DB);
}

}  // namespace

Result<void> Dispatch(sys::Reader& reader, sys::Writer& writer) {
  auto request = ReceiveMessage(reader);
  // A request that cannot be read or decoded ends here with nothing written.
  if (!request) return Fail(request.error());
  for (const auto& route : kRoutes) {
    if (route.kind != request->Kind) continue;
    // The database check runs only once a kind has matched, so an unknown kind is reported as
    // unknown whatever its database.
    if (auto there = configuredDatabaseThere(*request); !there) {
      auto reply = errorReply(there.error().Message());
      if (!reply) return Fail(reply.error());
      return SendMessage(*reply, writer);
    }
    return handleKind(writer, *request, route.handler);
  }
  // The kind is the browser's text: a few hundred bytes of it say enough.
  return Fail(errors::Error::New(fmt::format("Unknown message kind: {}", capped(request->Kind, 256))));
}

Result<void> handleKind(sys::Writer& writer, const NativeMessage& request, Handler handler) {
  auto reply = handler(request);
  // The size check measures the encoded envelope without its four-byte length prefix, and
  // SendMessage encodes the same message again when it sends.
  if (!reply) {
    // The error's full message becomes the reply text, capped by errorReply. The handler's failure
    // is not returned, so Dispatch succeeds.
    reply = errorReply(reply.error().Message());
    if (!reply) return Fail(reply.error());
  } else if (const size_t size = EncodeMessage(*reply).size(); size > kMaxReplySize) {
    // The browser would drop it and tell the extension only that
    // communication failed; say what happened instead.
    reply =
        errorReply(fmt::format("reply too large: {} bytes, browsers accept at most {}; ask for fewer with \"first\" "
                               "and page on with \"after\"",
                               size, kMaxReplySize));
    if (!reply) return Fail(reply.error());
  }
  return SendMessage(*reply, writer);
}

// Only members marked Valid reach the options, so a missing or null database, name, description or
// parent leaves the core's default. The URL is passed as decoded.
Result<NativeMessage> addBookHandler(const NativeMessage& request) {
  auto payload = GetPayload<AddBookPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultAddBookOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  if (payload->Name.Valid) options.WithName(payload->Name.String);
  if (payload->Description.Valid) options.WithDescription(payload->Description.String);
  if (payload->ParentID.Valid) options.WithParentID(payload->ParentID.String);
  // Absent or null tags leave the default; an empty list is passed on as an empty list.
  if (const auto& tags = payload->Tags) options.WithTags(*tags);
  return bookReply(AddBook(payload->URL, options));
}

Result<NativeMessage> addFolderHandler(const NativeMessage& request) {
  auto payload = GetPayload<AddFolderPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultAddFolderOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  if (payload->ParentID.Valid) options.WithParentID(payload->ParentID.String);
  return bookReply(AddFolder(payload->Name, options));
}

Result<NativeMessage> addTagsHandler(const NativeMessage& request) {
  auto payload = GetPayload<AddTagsPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultAddTagsOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  // Tags that are absent or null become an empty list, so AddTags is still called.
  return bookReply(AddTags(payload->ID, payload->Tags.value_or(std::vector<std::string>{}), options));
}

Result<NativeMessage> removeTagsHandler(const NativeMessage& request) {
  auto payload = GetPayload<RemoveTagsPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultRemoveTagsOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  return bookReply(RemoveTags(payload->ID, payload->Tags.value_or(std::vector<std::string>{}), options));
}

Result<NativeMessage> listBooksHandler(const NativeMessage& request) {
  auto payload = GetPayload<ListBooksPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultListBooksOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  // The two include flags are plain booleans and are always passed, unlike the nullable members
  // around them.
  options.WithFolders(payload->IncludeFolders);
  options.WithBooks(payload->IncludeBookmarks);
  if (payload->ParentID.Valid) options.WithParentID(payload->ParentID.String);
  if (payload->WithoutParentID) options.WithoutParentID();
  if (payload->After.Valid) options.WithAfter(payload->After.String);
  if (payload->Query.Valid) options.WithQuery(payload->Query.String);
  if (const auto& tags = payload->Tags) options.WithTags(*tags);
  // Empty order and direction text keep the defaults; any other text goes through OrderFromText
  // and DirectionFromText.
  if (!payload->Order.empty()) options.WithOrder(OrderFromText(payload->Order));
  if (!payload->Direction.empty()) options.WithDirection(DirectionFromText(payload->Direction));
  if (payload->First.Valid) options.WithFirst(payload->First.Int64);
  auto books = ListBooks(options);
  if (!books) return Fail(books.error());
  BooksPayload reply;
  reply.Books.reserve(books->size());
  for (const auto& book : *books) reply.Books.push_back(bookMapper(book));
  return PayloadToMessage("books", reply);
}

Result<NativeMessage> listTagsHandler(const NativeMessage& request) {
  auto payload = GetPayload<ListTagsPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultListTagsOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  if (payload->After.Valid) options.WithAfter(payload->After.String);
  if (payload->Query.Valid) options.WithQuery(payload->Query.String);
  if (!payload->Direction.empty()) options.WithDirection(DirectionFromText(payload->Direction));
  if (payload->First.Valid) options.WithFirst(payload->First.Int64);
  auto tags = ListTags(options);
  if (!tags) return Fail(tags.error());
  // The tag list is moved into the payload; an empty one is encoded as null.
  return PayloadToMessage("tags", TagsPayload{std::move(*tags)});
}

Result<NativeMessage> removeBookHandler(const NativeMessage& request) {
  auto payload = GetPayload<RemoveBookPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultRemoveBookOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  return voidReply(RemoveBook(payload->ID, options));
}

Result<NativeMessage> removeFolderHandler(const NativeMessage& request) {
  auto payload = GetPayload<RemoveFolderPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultRemoveFolderOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  return voidReply(RemoveFolder(payload->ID, options));
}

Result<NativeMessage> updateBookHandler(const NativeMessage& request) {
  auto payload = GetPayload<UpdateBookPayload>(request);
  if (!payload) return Fail(payload.error());
  // The order matters: a value given with its remove flag wins.
  auto options = DefaultUpdateBookOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  if (payload->RemoveDescription) options.WithoutDescription();
  if (payload->Description.Valid) options.WithDescription(payload->Description.String);
  if (payload->RemoveParentID) options.WithoutParentID();
  if (payload->ParentID.Valid) options.WithParentID(payload->ParentID.String);
  if (payload->Name.Valid) options.WithName(payload->Name.String);
  if (payload->URL.Valid) options.WithURL(payload->URL.String);
  // NextBook places the record before that book and PreviousBook after it; when both are sent,
  // both are applied, NextBook first.
  if (payload->NextBook.Valid) options.WithOrderBefore(payload->NextBook.String);
  if (payload->PreviousBook.Valid) options.WithOrderAfter(payload->PreviousBook.String);
  return bookReply(UpdateBook(payload->ID, options));
}

Result<NativeMessage> updateFolderHandler(const NativeMessage& request) {
  auto payload = GetPayload<UpdateFolderPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultUpdateFolderOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  if (payload->RemoveParentID) options.WithoutParentID();
  if (payload->ParentID.Valid) options.WithParentID(payload->ParentID.String);
  if (payload->Name.Valid) options.WithName(payload->Name.String);
  if (payload->NextBook.Valid) options.WithOrderBefore(payload->NextBook.String);
  if (payload->PreviousBook.Valid) options.WithOrderAfter(payload->PreviousBook.String);
  return bookReply(UpdateFolder(payload->ID, options));
}

Result<NativeMessage> searchHandler(const NativeMessage& request) {
  auto payload = GetPayload<SearchPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultSearchOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  if (payload->Folder.Valid) options.WithFolder(payload->Folder.String);
  if (payload->First.Valid) options.WithFirst(payload->First.Int64);
  if (payload->After.Valid) options.WithAfter(payload->After.String);
  // The search text is passed as decoded, with no Valid check.
  auto page = Search(payload->Text, options);
  if (!page) return Fail(page.error());
  return PayloadToMessage("search-results", searchPageMapper(*page));
}

Result<NativeMessage> findURLHandler(const NativeMessage& request) {
  auto payload = GetPayload<FindURLPayload>(request);
  if (!payload) return Fail(payload.error());
  auto options = DefaultFindURLOptions();
  if (payload->DB.Valid) options.WithDB(payload->DB.String);
  auto books = FindURL(payload->URL, options);
  if (!books) return Fail(books.error());
  FoundURLPayload reply;
  reply.Books.reserve(books->size());
  auto check_options = DefaultGetBookOptions();
  if (payload->DB.Valid) check_options.WithDB(payload->DB.String);
  for (const auto& book : *books) {
    reply.Books.push_back(bookMapper(book));
    auto check = GetLinkCheck(book.ID, check_options);
    // One failed lookup fails the whole request, including the books already mapped.
    if (!check) return Fail(check.error());
    const std::optional<LinkCheckResult>& last = *check;
    // Only books with a recorded check add one, so Checks can be shorter than Books and is tied to
    // them by ID; the encoder omits an empty list.
    if (last) reply.Checks.push_back(linkCheckMapper(book.ID, *last));
  }
  return PayloadToMessage("books", reply);
}

}  // namespace sorvane::messaging
