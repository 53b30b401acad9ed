#pragma once

// Steps shared by the core operations: the configuration step of the
// operation frame, the end-of-siblings key and the re-read of a written row.

#include <string>
#include <string_view>
#include <vector>

#include "core/sorvane.hpp"
#include "db/db.hpp"

namespace sorvane::detail {

// The configuration for a database operation: a missing file is no
// configuration; any other failure is wrapped in `message`.
Result<Config> operationConfig(errors::WrapFormat<0> message);

// A key after every child of `parent` (Initial in an empty folder).
Result<std::string> endKey(db::Transaction& tx, const NullString& parent);

// The listing arguments that read one row by ID.
db::GetBooksArgs byID(const std::string& id, bool bookmarks, bool folders);

// Reads back the written row `id` (a bookmark or, with `folder`, a folder);
// a failure is wrapped in `message`.
Result<Book> reread(db::Transaction& tx, const std::string& id, bool folder, errors::WrapFormat<0> message);

// The given tags that the tag table does not hold yet, in the given order.
Result<std::vector<std::string>> newTags(db::Transaction& tx, const std::vector<std::string>& tags);

// Runs `body` in the frame: configuration (failure wrapped in
// `config_message`), then the given execution operation. A transaction
// takes the write lock when it begins unless `access` says it only reads.
template <class T>
Result<T> inTransaction(errors::WrapFormat<0> config_message, const NullString& db, const db::QueryTxFn<T>& body,
                        db::Access access = db::Access::kWrite) {
  auto cfg = operationConfig(config_message);
  if (!cfg) return errors::Fail(cfg.error());
  return db::QueryWithTransaction<T>(db, *cfg, body, access);
}

template <class T>
Result<T> onConnection(errors::WrapFormat<0> config_message, const NullString& db, const db::QueryTxFn<T>& body) {
  auto cfg = operationConfig(config_message);
  if (!cfg) return errors::Fail(cfg.error());
  return db::QueryWithDB<T>(db, *cfg, body);
}

inline Result<void> execInTransaction(errors::WrapFormat<0> config_message, const NullString& db,
                                      const db::ExecTxFn& body) {
  auto cfg = operationConfig(config_message);
  if (!cfg) return errors::Fail(cfg.error());
  return db::ExecWithTransaction(db, *cfg, body);
}

}  // namespace sorvane::detail
