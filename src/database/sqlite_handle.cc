#include "database/sqlite_handle.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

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
    return;
  }
  bound_.resize(static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_)));
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Bound* Statement::boundAt(int index) {
  return index >= 1 && static_cast<std::size_t>(index) <= bound_.size()
             ? &bound_[static_cast<std::size_t>(index) - 1]
             : nullptr;
}

void Statement::bindText(int index, std::string_view value) {
  Bound* bound = boundAt(index);
  if (bound == nullptr) {
    return;
  }
  // SQLite reads the kept copy in place, so the text is copied once, as a transient bind would.
  bound->text.assign(value);
  if (sqlite3_bind_text(stmt_, index, bound->text.data(), static_cast<int>(value.size()),
                        SQLITE_STATIC) == SQLITE_OK) {
    bound->kind = Bound::Kind::kText;
    bound->inPlace = nullptr;
  }
}

void Statement::bindTextInPlace(int index, std::string_view value) {
  Bound* bound = boundAt(index);
  if (bound != nullptr &&
      sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_STATIC) == SQLITE_OK) {
    bound->kind = Bound::Kind::kText;
    bound->inPlace = value.data();
    bound->size = value.size();
  }
}

void Statement::clearBindings() {
  if (stmt_ != nullptr && sqlite3_clear_bindings(stmt_) == SQLITE_OK) {
    for (Bound& bound : bound_) {
      bound.kind = Bound::Kind::kNull;
    }
  }
}

void Statement::bindDouble(int index, double value) {
  Bound* bound = boundAt(index);
  if (bound != nullptr && sqlite3_bind_double(stmt_, index, value) == SQLITE_OK) {
    // SQLite keeps a NaN as NULL.
    bound->kind = std::isnan(value) ? Bound::Kind::kNull : Bound::Kind::kReal;
    bound->real = value;
  }
}

void Statement::bindInt64(int index, long long value) {
  Bound* bound = boundAt(index);
  if (bound != nullptr && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK) {
    bound->kind = Bound::Kind::kInteger;
    bound->integer = value;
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

// SQLite's tokenizer as sqlite3_expanded_sql follows it to find host parameters: string
// literals and quoted names (a doubled quote stays inside), bracketed names and comments hold
// none. Only the "?" and "?N" forms are cut here; a statement with named ones is left to SQLite.
std::optional<std::vector<Statement::Piece>> Statement::cutAtParameters(std::string_view sql) {
  std::vector<Piece> pieces;
  const auto skipTo = [&](std::size_t from, std::string_view end) {
    const std::size_t at = sql.find(end, from);
    return at == std::string_view::npos ? sql.size() : at + end.size();
  };
  std::size_t start = 0;
  std::size_t i = 0;
  int next = 1;  // the number of a bare "?"
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      std::size_t j = i + 1;
      while (j < sql.size() && (sql[j] != c || (j + 1 < sql.size() && sql[j + 1] == c))) {
        j += sql[j] == c ? 2 : 1;
      }
      i = std::min(j + 1, sql.size());
    } else if (c == '[') {
      i = skipTo(i + 1, "]");
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = skipTo(i + 2, "\n");
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      i = skipTo(i + 2, "*/");
    } else if (c == ':' || c == '@' || c == '$' || c == '#') {
      return std::nullopt;
    } else if (c == '?') {
      std::size_t j = i + 1;
      while (j < sql.size() && j < i + 6 && sql[j] >= '0' && sql[j] <= '9') {
        ++j;
      }
      if (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') {
        return std::nullopt;  // more digits than any parameter number has
      }
      int number = next;
      if (j > i + 1) {
        std::from_chars(sql.data() + i + 1, sql.data() + j, number);
      }
      pieces.push_back(Piece{sql.substr(start, i - start), number});
      next = std::max(next, number + 1);
      start = i = j;
    } else {
      ++i;
    }
  }
  pieces.push_back(Piece{sql.substr(start), 0});
  return pieces;
}

void Statement::appendValue(std::string& out, int index) const {
  const Bound& bound = bound_[static_cast<std::size_t>(index) - 1];
  char number[64];
  switch (bound.kind) {
    case Bound::Kind::kNull:
      out += "NULL";
      return;
    case Bound::Kind::kInteger:
      out.append(number, std::to_chars(number, number + sizeof number, bound.integer).ptr);
      return;
    case Bound::Kind::kReal:
      // SQLite's "%!.15g" writes a whole number below 10^15 in full with ".0"; the rest (and a
      // negative zero) it formats itself.
      if (bound.real == std::trunc(bound.real) && std::fabs(bound.real) < 1e15 &&
          !(bound.real == 0 && std::signbit(bound.real))) {
        const auto whole = static_cast<long long>(bound.real);
        out.append(number, std::to_chars(number, number + sizeof number, whole).ptr);
        out += ".0";
      } else {
        out += sqlite3_snprintf(sizeof number, number, "%!.15g", bound.real);
      }
      return;
    case Bound::Kind::kText:
      break;
  }
  // As "%.*q" writes it: a quote doubled, and the text ends at a NUL. The texts are short (hosts,
  // times): one pass finds both.
  const std::string_view text = bound.inPlace != nullptr
                                    ? std::string_view(bound.inPlace, bound.size)
                                    : std::string_view(bound.text);
  std::size_t end = 0;
  bool quotes = false;
  while (end < text.size() && text[end] != '\0') {
    quotes = quotes || text[end] == '\'';
    ++end;
  }
  out += '\'';
  if (!quotes) {
    out.append(text.data(), end);
  } else {
    for (std::size_t i = 0; i < end; ++i) {
      out += text[i];
      if (text[i] == '\'') {
        out += '\'';
      }
    }
  }
  out += '\'';
}

std::string Statement::expandedText() const {
  if (stmt_ == nullptr) {
    return source_;
  }
  // sqlite3_expanded_sql tokenizes the statement and formats each value anew at every call: as
  // the echo of each written row, that was a seventh of a daily reading of 10,000 hosts.
  if (!pieces_) {
    pieces_ = cutAtParameters(sqlite3_sql(stmt_));
    if (!pieces_) {
      pieces_.emplace();  // empty: SQLite expands this one
    }
    for (const Piece& piece : *pieces_) {
      if (piece.parameter < 0 || static_cast<std::size_t>(piece.parameter) > bound_.size()) {
        pieces_->clear();
        break;
      }
    }
  }
  if (pieces_->empty()) {
    char* text = sqlite3_expanded_sql(stmt_);
    std::string result = text ? text : sqlite3_sql(stmt_);
    sqlite3_free(text);
    return result;
  }
  std::string result;
  // The statement's own text and a number's room per value: one allocation in most echoes.
  result.reserve(std::string_view(sqlite3_sql(stmt_)).size() + 24 * pieces_->size());
  for (const Piece& piece : *pieces_) {
    result.append(piece.text);
    if (piece.parameter > 0) {
      appendValue(result, piece.parameter);
    }
  }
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

bool Database::lastErrorIsStorage() const {
  const int code = sqlite3_errcode(db_) & 0xff;
  return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_NOMEM;
}

std::string_view Statement::textView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text != nullptr
             ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string_view();
}
