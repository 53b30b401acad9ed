#pragma once

// The internal forms of the execution operations, and the three statement
// operations every storage operation goes through.

#include <cstdint>
#include <string>
#include <vector>

#include "db/builder.hpp"
#include "db/db.hpp"
#include "db/migrate.hpp"

namespace sorvane::db {

// The execution operations with the connection procedure as a parameter.
// Each closes the connection on every path, also when `work` throws (the
// transaction is then rolled back and the exception passed on).
Result<void> execWithTransactionInternal(const ConnectFn& connect, const NullString& explicit_db,
                                         const config::Config& cfg, const ExecTxFn& work);
Result<void> queryWithTransactionInternal(const ConnectFn& connect, const NullString& explicit_db,
                                          const config::Config& cfg, const ExecTxFn& work,
                                          Access access = Access::kWrite);
Result<void> mergeFullTextInternal(const ConnectFn& connect, const NullString& explicit_db, const config::Config& cfg);
Result<void> queryWithDBInternal(const ConnectFn& connect, const NullString& explicit_db, const config::Config& cfg,
                                 const ExecTxFn& work);

// Runs `stmt`. Errors: "error building query while executing: %w",
// "error while executing: %w".
Result<void> exec(Transaction& tx, const Statement& stmt);

// The integer in the first column of the single result row. Errors:
// "error building query while counting: %w", "error while counting: %w".
Result<std::int64_t> count(Transaction& tx, const Statement& stmt);

// Every result row, read into BookDTO (columns matched to fields by name
// once per statement; unknown columns are skipped, missing ones leave the
// field empty) or into texts (exactly one column). Errors: "error building query while querying: %w", "error while
// querying: %w", "error building results while querying: %w".
template <class T>
Result<std::vector<T>> query(Transaction& tx, const Statement& stmt);

extern template Result<std::vector<BookDTO>> query<BookDTO>(Transaction&, const Statement&);
extern template Result<std::vector<std::string>> query<std::string>(Transaction&, const Statement&);

}  // namespace sorvane::db
