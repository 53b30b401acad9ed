#pragma once

// The browser host: one request in, one reply out, through the core API.

#include "errors/error.hpp"
#include "messaging/host.hpp"
#include "messaging/message.hpp"
#include "sys/io.hpp"

namespace sorvane::messaging {

// A request handler: decodes the request's payload, calls the core API and
// returns the reply, or the error to answer with.
using Handler = errors::Result<NativeMessage> (*)(const NativeMessage& request);

// Reads one request from `reader`, handles it and writes one reply to
// `writer`. A failing handler is answered with an "error" reply and is a
// success here. A request that leaves the database to the configuration is
// answered with an "error" reply, and not handled, when the configured file
// does not exist. Errors (nothing is written for the first two): reading or
// decoding the envelope; "Unknown message kind: %s"; writing the reply.
errors::Result<void> Dispatch(sys::Reader& reader, sys::Writer& writer);

// Runs `handler` on `request` and sends its reply, or an "error" reply with
// the handler's full error text. A reply whose encoded envelope is longer
// than browsers deliver (kMaxReplySize) is replaced by an "error" reply that
// says so and points at "first" and "after". Returns the write error.
errors::Result<void> handleKind(sys::Writer& writer, const NativeMessage& request, Handler handler);

// The handlers, one per request kind. Options are built only from members
// that carried a value (missing and null are alike).
errors::Result<NativeMessage> addBookHandler(const NativeMessage& request);
errors::Result<NativeMessage> addFolderHandler(const NativeMessage& request);
errors::Result<NativeMessage> addTagsHandler(const NativeMessage& request);
errors::Result<NativeMessage> listBooksHandler(const NativeMessage& request);
errors::Result<NativeMessage> listTagsHandler(const NativeMessage& request);
errors::Result<NativeMessage> removeBookHandler(const NativeMessage& request);
errors::Result<NativeMessage> removeFolderHandler(const NativeMessage& request);
errors::Result<NativeMessage> removeTagsHandler(const NativeMessage& request);
errors::Result<NativeMessage> updateBookHandler(const NativeMessage& request);
errors::Result<NativeMessage> updateFolderHandler(const NativeMessage& request);
// "search": the ranked search; answers "search-results".
errors::Result<NativeMessage> searchHandler(const NativeMessage& request);
// "find-url": every bookmark at the payload's address, as "books".
errors::Result<NativeMessage> findURLHandler(const NativeMessage& request);

}  // namespace sorvane::messaging
