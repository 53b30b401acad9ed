#pragma once

// How a listing is sorted. The storage layer turns these into SQL, the core
// API's listing options carry them, and only the front ends read them from
// text.

namespace sorvane::db {

// Sort field of a listing: creation time, name, or the manual order keys.
// kUnknown is what a front end passes on for a spelling it does not know:
// the core API refuses it (ErrInvalidOrder) at its own step of the listing,
// so the error comes where and as it always did.
enum class Order { kModified, kName, kManual, kUnknown };

// Sort direction of a listing; kUnknown as for Order (ErrInvalidDirection).
enum class Direction { kAsc, kDesc, kUnknown };

}  // namespace sorvane::db
