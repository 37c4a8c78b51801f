#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

// The one thin layer over the SQLite C API that all database code uses.

inline constexpr int kBusyTimeoutMs = 10000;

// For tests: how long a lock is waited for from now on, in milliseconds; nullopt restores
// kBusyTimeoutMs.
void setLockWaitForTesting(std::optional<int> milliseconds);

// How a command opens its file: the recording commands create it, the others need it to exist.
enum class OpenMode { kCreateForWriting, kExistingForWriting, kExistingForReading };

// One connection; closed when destroyed.
class Database {
 public:
  // Opens path; a locked file is waited for up to 10 seconds. On failure (also: a directory, a
  // missing folder, a missing file unless the mode creates it, or a file that can only be read
  // when the mode writes) says "Can't open database: %s [PATH]\n" (sayFailure), closes the
  // handle and returns nullopt.
  static std::optional<Database> open(const char* path,
                                      OpenMode mode = OpenMode::kCreateForWriting);

  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  ~Database();

  sqlite3* handle() const { return db_; }
  int changes() const { return sqlite3_changes(db_); }
  const char* errorMessage() const { return sqlite3_errmsg(db_); }
  // True while a transaction is open (an error may have ended it behind our back).
  bool inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
  // The last error says the file cannot take writes at all (full, an I/O error, no memory),
  // unlike a refused statement.
  bool lastErrorIsStorage() const;

  using RowCallback = int (*)(void*, int, char**, char**);
  // sqlite3_exec; on failure returns false and puts the error text in *error (when not null).
  bool exec(const char* sql, RowCallback callback, void* context, std::string* error);

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// A prepared statement; finalized when destroyed. Reuse it with bind, step and reset.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // The error text of a failed prepare, step or bind.
  const std::string& error() const { return error_; }

  void bindText(int index, std::string_view value);
  // Binds value without copying it: it must stay valid until clearBindings() or the next bind of
  // index. For statements run once per record of a long import, where the copy is most of the
  // cost of binding.
  void bindTextInPlace(int index, std::string_view value);
  void clearBindings();
  void bindDouble(int index, double value);
  void bindInt64(int index, long long value);
  // Runs the statement to its end (rows ignored); false on failure with error() set.
  bool run();
  // One step: SQLITE_ROW, SQLITE_DONE or an error code (error() set).
  int step();
  void reset();
  // Column column of the current row as text, its bytes as stored (empty for NULL); the view
  // holds until the next step, reset or finalize.
  std::string_view textView(int column) const;
  std::string text(int column) const { return std::string(textView(column)); }

  // The statement's text with every bound value in place as an SQL literal (text quoted, a
  // quote doubled), so the line can be pasted into sqlite3: exactly sqlite3_expanded_sql's text.
  // A statement that failed to prepare gives its source text.
  std::string expandedText() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  // A value as bound, kept for expandedText: SQLite has no call that gives bound values back.
  struct Bound {
    enum class Kind : unsigned char { kNull, kInteger, kReal, kText } kind = Kind::kNull;
    long long integer = 0;
    double real = 0;
    std::string text;               // a text bound with a copy: SQLite reads this one
    const char* inPlace = nullptr;  // a text bound in place: the caller's bytes
    std::size_t size = 0;
  };
  // The statement's text cut at its "?N" parameters: text, then the parameter's number (0 after
  // the last piece). Empty when the text holds other parameter forms: SQLite then expands it.
  struct Piece {
    std::string_view text;
    int parameter = 0;
  };
  static std::optional<std::vector<Piece>> cutAtParameters(std::string_view sql);
  Bound* boundAt(int index);
  void appendValue(std::string& out, int index) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string source_;
  std::string error_;
  std::vector<Bound> bound_;  // one per parameter, from the first
  mutable std::optional<std::vector<Piece>> pieces_;
};

// How a transaction locks the file at its BEGIN, waiting under the busy timeout: kImmediate takes
// the write lock, which readers share until the commit needs them gone; kExclusive also waits for
// every reader to end and keeps new ones out until the transaction ends.
enum class LockKind { kImmediate, kExclusive };

// Rolled back when destroyed unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db, LockKind kind = LockKind::kImmediate) : db_(db), kind_(kind) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begin(std::string* error);
  // Under kExclusive, in the rollback journal: writes every change made so far into the journal
  // and the database file, so that the commit after it needs no lock and no room: it only
  // rewrites a journal header and the file's first page in place, syncs and removes the journal.
  // What fails here (a full disk, a failed write) fails before the caller does anything it cannot
  // undo. False, with *error set, on failure; the transaction must then be rolled back.
  bool writeAheadOfCommit(std::string* error);
  bool commit(std::string* error);
  void rollback();
  bool active() const { return active_; }

 private:
  Database& db_;
  LockKind kind_;
  bool active_ = false;
};
