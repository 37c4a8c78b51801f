#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "database/sqlite_handle.h"

// The four statements that record a query, prepared once per connection and reused. Parameters:
// ?1 time text, ?2 website (or the combine key), ?3 host, ?4 day text, ?5 the key's LIKE pattern.
class DnsStatements {
 public:
  enum Kind { kUpdateWebsite, kInsertWebsite, kUpdateKey, kInsertKey, kKindCount };

  explicit DnsStatements(Database& db) : db_(db) {}
  Database& database() { return db_; }

  // Whether each progress line is flushed as it is printed (the default). The import turns it
  // off and flushes once per committed batch: one write per line costs more than the
  // statements themselves on a router. Diagnostics flush standard output before they write, so
  // the order of the two streams is kept either way.
  void setFlushEachLine(bool flush) { flushEachLine_ = flush; }
  // Whether the progress and echo lines are written at all. The import turns them off when
  // standard output is /dev/null: formatting every statement only to discard it was a fifth of
  // an import's time.
  void setEcho(bool echo) { echo_ = echo; }
  bool echo() const { return echo_; }
  void lineDone() const;

  // Statements that failed on this connection so far, and the error of the last one.
  int failures() const { return failures_; }
  const std::string& lastFailure() const { return lastFailure_; }
  void countFailure(const std::string& error) {
    ++failures_;
    lastFailure_ = error;
  }

  // The statement of kind, prepared now when it is not yet; a failed prepare (a missing table,
  // say) is tried again on the next call, so check ok().
  Statement& get(Kind kind);

  // The statement's text with placeholders.
  static const std::string& sqlText(Kind kind);

  // The echo of a statement: its text written to out with each ?N replaced by
  // sqlLiteral(values[N-1]), as sqlite3_expanded_sql shows it (prepared or not). Written piece
  // by piece: expanding the statement cost more than running it, for every query.
  static void printEcho(std::FILE* out, Kind kind, const std::string_view* values, int valueCount);

 private:
  Database& db_;
  bool flushEachLine_ = true;
  bool echo_ = true;
  int failures_ = 0;
  std::string lastFailure_;
  std::array<std::unique_ptr<Statement>, kKindCount> statements_;
};

// text as an SQL literal: quoted, each quote doubled.
std::string sqlLiteral(std::string_view text);
// sql with each ?N replaced by sqlLiteral(values[N-1]): the text printEcho writes, as a string
// (the fuzz target compares the two).
std::string withLiterals(std::string_view sql, const std::string_view* values, int valueCount);
