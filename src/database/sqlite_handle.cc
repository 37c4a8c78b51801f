#include "database/sqlite_handle.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"
#include "platform/exit.h"

namespace {

int gLockWaitMs = kBusyTimeoutMs;

// Waits for a lock for up to kBusyTimeoutMs, looking every millisecond. SQLite's own timeout
// handler sleeps up to 100 ms between looks, so it never sees a lock that a batch writer (the
// DNS import) frees only for a few milliseconds between two batches, and gives up with
// "database is locked" however short each batch is.
int waitForLock(void* /*context*/, int tries) {
  static std::chrono::steady_clock::time_point since;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) {
    since = now;
  }
  if (now - since >= std::chrono::milliseconds(gLockWaitMs)) {
    return 0;
  }
  sqlite3_sleep(1);
  return 1;
}

}  // namespace

void setLockWaitForTesting(std::optional<int> milliseconds) {
  gLockWaitMs = milliseconds.value_or(kBusyTimeoutMs);
}

std::optional<Database> Database::open(const char* path, OpenMode mode) {
  sqlite3* db = nullptr;
  const bool forWriting = mode != OpenMode::kExistingForReading;
  const int flags =
      SQLITE_OPEN_READWRITE | (mode == OpenMode::kCreateForWriting ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path ? path : "", &db, flags, nullptr);
  const char* message = nullptr;
  if (rc == SQLITE_OK) {
    sqlite3_busy_handler(db, waitForLock, nullptr);
    // sqlite3_open is lazy and falls back to read-only on its own; touch the file now so that
    // a directory or an unwritable file fails here, before any work that depends on it.
    rc = sqlite3_exec(db, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_NOTADB) {
      rc = SQLITE_OK;  // reported by the first statement, in the statement's own words
    }
    if (rc == SQLITE_OK && forWriting && sqlite3_db_readonly(db, "main") == 1) {
      message = "attempt to write a readonly database";
      rc = SQLITE_READONLY;
    }
  }
  if (rc != SQLITE_OK) {
    sayFailure("Can't open database: %s [%s]\n", message ? message : sqlite3_errmsg(db),
               path ? path : "");
    sqlite3_close(db);
    return std::nullopt;
  }
  return Database(db);
}

Database Database::openOrExit(const char* path, OpenMode mode) {
  std::optional<Database> db = open(path, mode);
  if (!db) {
    endProcess(1);
  }
  return std::move(*db);
}

Database::~Database() {
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
  }
}

bool Database::exec(const char* sql, RowCallback callback, void* context, std::string* error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, callback, context, &message);
  if (rc != SQLITE_OK) {
    if (error != nullptr) {
      *error = message ? message : sqlite3_errmsg(db_);
    }
    sqlite3_free(message);
    return false;
  }
  return true;
}

Statement::Statement(Database& db, std::string_view sql) : db_(db.handle()), source_(sql) {
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::bindText(int index, std::string_view value) {
  if (stmt_ != nullptr) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
}

void Statement::bindTextInPlace(int index, std::string_view value) {
  if (stmt_ != nullptr) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  }
}

void Statement::clearBindings() {
  if (stmt_ != nullptr) {
    sqlite3_clear_bindings(stmt_);
  }
}

void Statement::bindDouble(int index, double value) {
  if (stmt_ != nullptr) {
    sqlite3_bind_double(stmt_, index, value);
  }
}

void Statement::bindInt64(int index, long long value) {
  if (stmt_ != nullptr) {
    sqlite3_bind_int64(stmt_, index, value);
  }
}

int Statement::step() {
  if (stmt_ == nullptr) {
    return SQLITE_MISUSE;
  }
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
  }
  return rc;
}

bool Statement::run() {
  if (stmt_ == nullptr) {
    return false;
  }
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  const bool ok = rc == SQLITE_DONE;
  sqlite3_reset(stmt_);
  return ok;
}

void Statement::reset() {
  if (stmt_ != nullptr) {
    sqlite3_reset(stmt_);
  }
}

std::string Statement::expandedText() const {
  if (stmt_ == nullptr) {
    return source_;
  }
  char* text = sqlite3_expanded_sql(stmt_);
  std::string result = text ? text : sqlite3_sql(stmt_);
  sqlite3_free(text);
  return result;
}

Transaction::~Transaction() {
  rollback();
}

bool Transaction::begin(std::string* error) {
  const char* sql = kind_ == LockKind::kExclusive ? "BEGIN EXCLUSIVE;" : "BEGIN IMMEDIATE;";
  if (!db_.exec(sql, nullptr, nullptr, error)) {
    return false;
  }
  active_ = true;
  return true;
}

bool Transaction::writeAheadOfCommit(std::string* error) {
  // Every commit rewrites page 1 (its change counter), and sqlite3_db_cacheflush never writes
  // that page. Rewriting a header field with its own value puts page 1 into the journal now:
  // otherwise the commit would first have to add it there, and a journal that grows can meet a
  // full disk.
  Statement version(db_, "PRAGMA user_version;");
  if (version.step() != SQLITE_ROW) {
    *error = version.error();
    return false;
  }
  const std::string rewrite =
      "PRAGMA user_version = " + std::to_string(sqlite3_column_int(version.handle(), 0)) + ";";
  version.reset();
  if (!db_.exec(rewrite.c_str(), nullptr, nullptr, error)) {
    return false;
  }
  const int rc = sqlite3_db_cacheflush(db_.handle());
  if (rc != SQLITE_OK) {
    *error = sqlite3_errstr(rc);  // sqlite3_db_cacheflush leaves sqlite3_errmsg alone
    return false;
  }
  return true;
}

bool Transaction::commit(std::string* error) {
  if (!active_) {
    return false;
  }
  if (!db_.exec("COMMIT;", nullptr, nullptr, error)) {
    rollback();
    return false;
  }
  active_ = false;
  return true;
}

void Transaction::rollback() {
  if (active_ && db_.inTransaction()) {
    db_.exec("ROLLBACK;", nullptr, nullptr, nullptr);
  }
  active_ = false;
}
