#include "db/execute.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// The wrappers of one execution operation.
struct Texts {
  std::string_view connect;
  std::string_view begin;
  std::string_view work;
  std::string_view commit;
};

constexpr Texts kExecTexts = {
    "error connecting to database while executing with a transaction: %w",
    "error beginning transaction while executing with a transaction: %w",
    "error while executing with a transaction: %w",
    "error committing transaction while executing with a transaction: %w",
};

constexpr Texts kQueryTexts = {
    "error connecting to database while querying with a transaction: %w",
    "error beginning transaction while querying with a transaction: %w",
    "error while querying with a transaction: %w",
    "error committing transaction while querying with a transaction: %w",
};

Result<void> withTransaction(const Texts& texts, const ConnectFn& connect, const NullString& explicit_db,
                             const config::Config& cfg, const ExecTxFn& work, Access access) {
  // Declared before the transaction, so it is closed after it on every path.
  auto conn = connect(explicit_db, cfg.DB);
  if (!conn) return Fail(texts.connect, conn.error());
  auto tx = OpenTransaction::Begin(*conn, access);
  if (!tx) return Fail(texts.begin, tx.error());

  Result<void> done;
  try {
    done = work(*tx);
  } catch (...) {
    (void)tx->Rollback();
    throw;
  }
  if (!done) {
    (void)tx->Rollback();
    return Fail(texts.work, done.error());
  }
  if (auto committed = tx->Commit(); !committed) return Fail(texts.commit, committed.error());
  return {};
}

Result<std::string> text(const Row& row, size_t i) {
  if (!row.values[i]) return Fail(Error::New(fmt::format("column \"{}\" is NULL, not text", row.columns[i])));
  return *row.values[i];
}

Result<NullString> nullText(const Row& row, size_t i) {
  if (!row.values[i]) return NullString{};
  return NullString{*row.values[i], true, false};
}

Result<bool> boolean(const Row& row, size_t i) {
  const auto& value = row.values[i];
  if (value == "1") return true;
  if (value == "0") return false;
  return Fail(Error::New(
      fmt::format("column \"{}\" holds {}, not a boolean", row.columns[i], value ? *value : std::string("NULL"))));
}

template <class F, class V>
Result<void> assign(V& field, F read, const Row& row, size_t i) {
  auto value = read(row, i);
  if (!value) return Fail(value.error());
  field = std::move(*value);
  return {};
}

Result<BookDTO> readBook(const Row& row) {
  BookDTO book;
  for (size_t i = 0; i < row.columns.size(); ++i) {
    const std::string& name = row.columns[i];
    Result<void> read;
    if (name == "id") {
      read = assign(book.ID, text, row, i);
    } else if (name == "url") {
      read = assign(book.URL, nullText, row, i);
    } else if (name == "name") {
      read = assign(book.Name, text, row, i);
    } else if (name == "description") {
      read = assign(book.Description, nullText, row, i);
    } else if (name == "parent_id") {
      read = assign(book.ParentID, nullText, row, i);
    } else if (name == "is_folder") {
      read = assign(book.IsFolder, boolean, row, i);
    } else if (name == "order") {
      read = assign(book.Order, text, row, i);
    } else if (name == "parent_name") {
      read = assign(book.ParentName, nullText, row, i);
    } else if (name == "tags") {
      read = assign(book.Tags, text, row, i);
    }
    if (!read) return Fail(read.error());
  }
  return book;
}

Result<std::string> readText(const Row& row) {
  if (row.values.size() != 1) {
    return Fail(Error::New(fmt::format("expected 1 column, got {}", row.values.size())));
  }
  return text(row, 0);
}

template <class T>
Result<T> readRow(const Row& row) {
  if constexpr (std::is_same_v<T, BookDTO>) {
    return readBook(row);
  } else {
    return readText(row);
  }
}

}  // namespace

Result<void> ExecWithTransaction(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work) {
  return execWithTransactionInternal(connectDB, explicit_db, cfg, work);
}

Result<void> queryWithTransactionErased(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work,
                                        Access access) {
  return queryWithTransactionInternal(connectDB, explicit_db, cfg, work, access);
}

Result<void> queryWithDBErased(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work) {
  return queryWithDBInternal(connectDB, explicit_db, cfg, work);
}

Result<void> execWithTransactionInternal(const ConnectFn& connect, const NullString& explicit_db,
                                         const config::Config& cfg, const ExecTxFn& work) {
  return withTransaction(kExecTexts, connect, explicit_db, cfg, work, Access::kWrite);
}

Result<void> queryWithTransactionInternal(const ConnectFn& connect, const NullString& explicit_db,
                                          const config::Config& cfg, const ExecTxFn& work, Access access) {
  return withTransaction(kQueryTexts, connect, explicit_db, cfg, work, access);
}

Result<void> queryWithDBInternal(const ConnectFn& connect, const NullString& explicit_db, const config::Config& cfg,
                                 const ExecTxFn& work) {
  auto conn = connect(explicit_db, cfg.DB);
  if (!conn) return Fail("error connecting to database while querying with database: %w", conn.error());
  if (auto done = work(*conn); !done) return Fail("error while querying with database: %w", done.error());
  return {};
}

Result<void> exec(Transaction& tx, const Statement& stmt) {
  auto built = stmt.Build();
  if (!built) return Fail("error building query while executing: %w", built.error());
  if (auto done = tx.Exec(built->sql, built->params); !done) return Fail("error while executing: %w", done.error());
  return {};
}

Result<std::int64_t> count(Transaction& tx, const Statement& stmt) {
  auto built = stmt.Build();
  if (!built) return Fail("error building query while counting: %w", built.error());
  auto rows = tx.Query(built->sql, built->params);
  if (!rows) return Fail("error while counting: %w", rows.error());
  if (rows->empty()) return Fail("error while counting: %w", Error::New("no rows in result set"));
  const auto& value = rows->front().values.at(0);
  std::int64_t n = 0;
  if (!value) return Fail("error while counting: %w", Error::New("count is NULL"));
  const char* end = value->data() + value->size();
  auto [ptr, ec] = std::from_chars(value->data(), end, n);
  if (ec != std::errc() || ptr != end) {
    return Fail("error while counting: %w", Error::New(fmt::format("count {} is not an integer", *value)));
  }
  return n;
}

template <class T>
Result<std::vector<T>> query(Transaction& tx, const Statement& stmt) {
  auto built = stmt.Build();
  if (!built) return Fail("error building query while querying: %w", built.error());
  auto rows = tx.Query(built->sql, built->params);
  if (!rows) return Fail("error while querying: %w", rows.error());
  std::vector<T> result;
  result.reserve(rows->size());
  for (const Row& row : *rows) {
    auto item = readRow<T>(row);
    if (!item) return Fail("error building results while querying: %w", item.error());
    result.push_back(std::move(*item));
  }
  return result;
}

template Result<std::vector<BookDTO>> query<BookDTO>(Transaction&, const Statement&);
template Result<std::vector<std::string>> query<std::string>(Transaction&, const Statement&);

}  // namespace sorvane::db
