/*
 * Runs caller-supplied work against a database connection and wraps every failure with a message
 * naming the stage that failed. The work runs either inside a transaction, which is committed on
 * success and rolled back on failure or exception, or directly on the connection. The public entry
 * points fix the connection procedure to connectDB and forward to the internal forms, and both
 * transactional forms share withTransaction. The file also merges the full-text index in repeated
 * committed steps. It provides the statement helpers exec, count and query, which build a
 * Statement and read its rows; query matches column names once to fill BookDTOs, or reads single
 * texts.
 */
#include "db/execute.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sorvane::db {

namespace {

using errors::Error;
using errors::Fail;

// The wrappers of one execution operation.
struct Texts {
  // Each wraps the cause through its %w, one per stage, so the message tells whether connecting,
  // beginning, the work or committing stopped the operation.
  errors::WrapFormat<0> connect;
  errors::WrapFormat<0> begin;
  errors::WrapFormat<0> work;
  errors::WrapFormat<0> commit;
};

// The two tables differ only in the verb, so a failure of ExecWithTransaction and one of a query
// with a transaction can be told apart.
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

// Connects, begins a transaction with the given access, runs work, and commits only when work
// succeeds. A failed work result is rolled back and wrapped with texts.work. A thrown exception is
// rolled back and rethrown unchanged. Rollback results are discarded, so the caller sees the
// original error or exception, not a rollback failure.
Result<void> withTransaction(const Texts& texts, const ConnectFn& connect, const NullString& explicit_db,
                             const config::Config& cfg, const ExecTxFn& work, Access access) {
  // Declared before the transaction, so it is closed after it on every path.
  auto conn = connect(explicit_db, cfg.DB);
  if (!conn) return Fail(texts.connect, conn.error());
  // tx is declared after conn, so it is destroyed before the connection closes.
  auto tx = OpenTransaction::Begin(*conn, access);
  if (!tx) return Fail(texts.begin, tx.error());

  // done is assigned inside the try so the catch can roll back before the exception leaves this
  // function.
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
  // A failed commit is wrapped with texts.commit and returned as the operation's error.
  if (auto committed = tx->Commit(); !committed) return Fail(texts.commit, committed.error());
  return {};
}

// A NULL is refused with the column's name rather than read as text, for fields that must hold a
// value.
Result<std::string> text(const Row& row, int column) {
  if (row.IsNull(column)) return Fail(Error::New(fmt::format("column \"{}\" is NULL, not text", row.Name(column))));
  return row.Text(column);
}

Result<NullString> nullText(const Row& row, int column) { return row.NullText(column); }

// Only the integers 1 and 0 are accepted. NULL, 2 or a non-integer text is refused, with the
// message showing "NULL" or the column's text, e.g. column "is_folder" holds 2, not a boolean.
Result<bool> boolean(const Row& row, int column) {
  const auto value = row.Int64(column);
  if (value == 1) return true;
  if (value == 0) return false;
  return Fail(Error::New(fmt::format("column \"{}\" holds {}, not a boolean", row.Name(column),
                                     row.IsNull(column) ? std::string("NULL") : row.Text(column))));
}

// One column of a bookmark row: its name and how it is read into its field.
struct BookColumn {
  std::string_view name;
  // Converts the column at the given position and stores it into its field of book; a failure
  // leaves that field unset and returns the reader's error.
  Result<void> (*read)(const Row& row, int column, BookDTO& book);
};

// Field is a pointer to a BookDTO member and Read one of text, nullText or boolean. The member's
// type must accept the reader's value: "id" gets a std::string, "url" a NullString, "is_folder" a
// bool.
template <auto Field, auto Read>
Result<void> into(const Row& row, int column, BookDTO& book) {
  auto value = Read(row, column);
  if (!value) return Fail(value.error());
  book.*Field = std::move(*value);
  return {};
}

// Names are compared exactly, so a column named differently, such as "ID", matches nothing and is
// skipped like any column absent from this table.
constexpr BookColumn kBookColumns[] = {
    {"id", into<&BookDTO::ID, text>},
    {"url", into<&BookDTO::URL, nullText>},
    {"name", into<&BookDTO::Name, text>},
    {"description", into<&BookDTO::Description, nullText>},
    {"parent_id", into<&BookDTO::ParentID, nullText>},
    {"is_folder", into<&BookDTO::IsFolder, boolean>},
    {"order", into<&BookDTO::Order, text>},
    {"parent_name", into<&BookDTO::ParentName, nullText>},
    {"tags", into<&BookDTO::Tags, text>},
};

// Reads the rows of one statement into BookDTOs. The columns are matched to
// fields by their exact names at the first row, and read by position after
// that; a column of no field is skipped, and a field of no column stays
// empty.
class BookReader {
 public:
  // The first call resolves positions from that row, and later rows of the same statement are read
  // by those positions. Fields are read in column order, and the first failing read ends the row
  // with its error.
  Result<BookDTO> Read(const Row& row) {
    if (!resolved_) resolve(row);
    BookDTO book;
    for (const auto& [column, field] : fields_) {
      if (auto read = field->read(row, column, book); !read) return Fail(read.error());
    }
    return book;
  }

 private:
  // For example, columns ("id", "title", "name") give fields_ = {(0, id), (2, name)}; "title" is
  // skipped and every other field keeps its default value.
  void resolve(const Row& row) {
    for (int column = 0; column < row.Width(); ++column) {
      const std::string_view name = row.Name(column);
      const auto* field = std::ranges::find_if(kBookColumns, [&](const BookColumn& c) { return c.name == name; });
      if (field != std::end(kBookColumns)) fields_.emplace_back(column, field);
    }
    resolved_ = true;
  }

  bool resolved_ = false;
  // Pairs of column position and its entry in kBookColumns; the pointers refer into that constant
  // table.
  std::vector<std::pair<int, const BookColumn*>> fields_;
};

// Reads the rows of a statement of exactly one text column.
class TextReader {
 public:
  Result<std::string> Read(const Row& row) {
    // A statement of zero or several columns is refused rather than read from its first column.
    if (row.Width() != 1) return Fail(Error::New(fmt::format("expected 1 column, got {}", row.Width())));
    return text(row, 0);
  }
};

// Any type other than BookDTO gets TextReader; only BookDTO and std::string are instantiated at
// the end of the file.
template <class T>
using ReaderOf = std::conditional_t<std::is_same_v<T, BookDTO>, BookReader, TextReader>;

}  // namespace

Result<void> ExecWithTransaction(const NullString& explicit_db, const config::Config& cfg, const ExecTxFn& work) {
  // The transaction is always opened with write access here, while the query form lets the caller
  // choose.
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

// Work runs on the connection itself, with no transaction begun or committed here. Only connection
// and work failures are wrapped.
Result<void> queryWithDBInternal(const ConnectFn& connect, const NullString& explicit_db, const config::Config& cfg,
                                 const ExecTxFn& work) {
  auto conn = connect(explicit_db, cfg.DB);
  if (!conn) return Fail("error connecting to database while querying with database: %w", conn.error());
  if (auto done = work(*conn); !done) return Fail("error while querying with database: %w", done.error());
  return {};
}

Result<void> MergeFullText(const NullString& explicit_db, const config::Config& cfg) {
  return mergeFullTextInternal(connectDB, explicit_db, cfg);
}

Result<void> mergeFullTextInternal(const ConnectFn& connect, const NullString& explicit_db, const config::Config& cfg) {
  auto conn = connect(explicit_db, cfg.DB);
  if (!conn) return Fail("error connecting to database while merging the full-text index: %w", conn.error());
  // A negative size merges every segment, whatever its level, a bounded
  // number of pages at a time; a step that changed at most one row (the
  // index's own structure record) found nothing left to merge.
  const std::string step =
      fmt::format(R"(INSERT INTO "bookmarks_fts" ("bookmarks_fts", "rank") VALUES ('merge', -{}))", kBulkMergePages);
  // Each pass begins, steps and commits its own transaction, so the merge is split into bounded
  // pieces instead of one long transaction.
  for (;;) {
    auto tx = OpenTransaction::Begin(*conn, Access::kWrite);
    if (!tx) return Fail("error while merging the full-text index: %w", tx.error());
    // The merge finishes an import: a writer that waits for it waits for the import.
    tx->Announce(Activity::kImport);
    // total_changes() counts the rows changed on this connection so far, so the difference around
    // the step is what the step changed. A missing row reads as 0.
    const auto total = [&]() -> Result<std::int64_t> {
      std::optional<std::int64_t> n;
      auto read = tx->Query("SELECT total_changes()", {}, [&](const Row& row) {
        n = row.Int64(0);
        // Returning false stops after the single row.
        return false;
      });
      if (!read) return Fail(read.error());
      return n.value_or(0);
    };
    auto before = total();
    if (!before) return Fail("error while merging the full-text index: %w", before.error());
    if (auto merged = tx->Exec(step, {}); !merged)
      return Fail("error while merging the full-text index: %w", merged.error());
    auto after = total();
    if (!after) return Fail("error while merging the full-text index: %w", after.error());
    if (auto committed = tx->Commit(); !committed) {
      return Fail("error while merging the full-text index: %w", committed.error());
    }
    // For example, before 40 and after 41 means one row changed, so nothing is left to merge and
    // the loop ends. After 57 means segments were merged, so another pass runs. The test comes
    // after the commit, so the last, empty step is committed too.
    if (*after - *before < 2) return {};
  }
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
  // n starts as an error, so a statement that returns no rows reports "no rows in result set"
  // instead of a zero count.
  Result<std::int64_t> n = Fail(Error::New("no rows in result set"));
  auto done = tx.Query(built->sql, built->params, [&](const Row& row) {
    // Int64 yields nothing for a NULL and for a non-integer, and IsNull tells the two apart for
    // the message. Returning false stops after the first row, so any later rows are ignored.
    if (auto value = row.Int64(0)) {
      n = *value;
    } else if (row.IsNull(0)) {
      n = Fail(Error::New("count is NULL"));
    } else {
      n = Fail(Error::New(fmt::format("count {} is not an integer", row.Text(0))));
    }
    return false;
  });
  if (!done) return Fail("error while counting: %w", done.error());
  if (!n) return Fail("error while counting: %w", n.error());
  return n;
}

template <class T>
Result<std::vector<T>> query(Transaction& tx, const Statement& stmt) {
  auto built = stmt.Build();
  if (!built) return Fail("error building query while querying: %w", built.error());
  ReaderOf<T> reader;
  std::vector<T> result;
  Result<void> read;
  // Returning true asks for the next row. When a row cannot be read, its error is kept in read and
  // false stops the query; result then holds only the earlier rows and is not returned.
  auto done = tx.Query(built->sql, built->params, [&](const Row& row) {
    auto item = reader.Read(row);
    if (!item) {
      read = Fail(item.error());
      return false;
    }
    result.push_back(std::move(*item));
    return true;
  });
  // The query's own failure is reported first. A read failure is reported only when the query
  // itself ended without error.
  if (!done) return Fail("error while querying: %w", done.error());
  if (!read) return Fail("error building results while querying: %w", read.error());
  return result;
}

// These match the extern template declarations, so the reader code is compiled only in this file.
template Result<std::vector<BookDTO>> query<BookDTO>(Transaction&, const Statement&);
template Result<std::vector<std::string>> query<std::string>(Transaction&, const Statement&);

}  // namespace sorvane::db
