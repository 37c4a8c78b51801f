#include "database/bandwidth_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/bandwidth_table.h"
#include "database/lifetime_totals.h"
#include "database/schema.h"
#include "platform/console.h"

namespace {

// ?1 stamp, ?2 host, ?3 amount in, ?4 amount out, ?5 the host's hardware address (empty when
// unknown). Everything is bound so that one prepared statement serves every host and day; the
// echo lines show the values in place.
std::string plainInsertSql() {
  return std::string("INSERT INTO ") + BANDWIDTH_USAGE_TABLENAME +
         " (log_datetime,host,in_mb,out_mb,mac) VALUES (?1,?2,?3,?4,?5);";
}

// The test and the insert are one statement, so two runs cannot both insert the day's row.
std::string insertIfAbsentSql() {
  return std::string("INSERT INTO ") + BANDWIDTH_USAGE_TABLENAME +
         " (log_datetime,host,in_mb,out_mb,mac) SELECT ?1,?2,?3,?4,?5 WHERE NOT EXISTS "
         "(SELECT 1 FROM " +
         BANDWIDTH_USAGE_TABLENAME + " WHERE host=?2 AND date(log_datetime)=date(?1));";
}

// A day with several rows (readings stored before a switch to daily rows) gets the reading once,
// on its newest row: adding it to each would count it as often as there are rows.
std::string addToDailyRowSql() {
  const std::string table = BANDWIDTH_USAGE_TABLENAME;
  return "UPDATE " + table +
         " SET in_mb=in_mb+?3,out_mb=out_mb+?4 WHERE rowid=(SELECT rowid FROM " + table +
         " WHERE host=?2 AND date(log_datetime)=date(?1) ORDER BY log_datetime DESC, rowid DESC "
         "LIMIT 1);";
}

// A day whose only row is a midnight row was imported before, perhaps while its listings were
// still coming in: the archive's figure replaces a smaller one, each direction on its own, and
// is never added to it. Any other day (live readings, a row of another time) is left alone.
std::string raiseImportedDaySql() {
  const std::string table = BANDWIDTH_USAGE_TABLENAME;
  return "UPDATE " + table +
         " SET in_mb=max(in_mb,?3),out_mb=max(out_mb,?4) WHERE host=?2 AND "
         "date(log_datetime)=date(?1) AND time(log_datetime)='00:00:00' AND "
         "(in_mb<?3 OR out_mb<?4) AND (SELECT COUNT(*) FROM " +
         table + " WHERE host=?2 AND date(log_datetime)=date(?1))=1;";
}

// The day's one row, when it is a midnight row: the row the raise above may lift.
std::string importedDaySql() {
  const std::string table = BANDWIDTH_USAGE_TABLENAME;
  return "SELECT in_mb,out_mb FROM " + table +
         " WHERE host=?2 AND date(log_datetime)=date(?1) AND time(log_datetime)='00:00:00' AND "
         "(SELECT COUNT(*) FROM " +
         table + " WHERE host=?2 AND date(log_datetime)=date(?1))=1;";
}

class RowWriter {
 public:
  RowWriter(Database& db, RowMode mode, LifetimeTotalsRule totals)
      : db_(db),
        mode_(mode),
        insert_(db, mode == RowMode::kReading ? plainInsertSql() : insertIfAbsentSql()),
        totals_(db, totals),
        inTransaction_(db.inTransaction()) {}

  // One host and day; false when a statement failed (already reported). A row that is added to
  // keeps the hardware address it was inserted with.
  bool write(const char* stamp, std::string_view host, std::string_view mac, Bytes in, Bytes out,
             WriteOutcome& outcome) {
    insert_.bindText(5, mac);
    if (!run(insert_, "Trying to Insert SQL [%s]\n", stamp, host, in, out, outcome)) {
      return false;
    }
    int count = db_.changes();
    // The lifetime totals take what the rows receive: all of it, except when an imported day is
    // raised, which adds only the part above the figure it had.
    Bytes addedIn = in;
    Bytes addedOut = out;
    if (count == 0 && mode_ != RowMode::kReading) {
      if (mode_ == RowMode::kImport) {
        const auto [oldIn, oldOut] = importedDay(stamp, host);
        addedIn = std::max<Bytes>(0, in - oldIn);
        addedOut = std::max<Bytes>(0, out - oldOut);
      }
      if (!run(update(), "Trying to Update SQL [%s]\n", stamp, host, in, out, outcome)) {
        return false;
      }
      count = db_.changes();
    }
    outcome.rows += count;
    if (count > 0 && !totals_.add(host, asStored(addedIn), asStored(addedOut))) {
      ++outcome.failedStatements;
      outcome.transactionLost = inTransaction_;  // add() rolled it back
      return false;
    }
    return true;
  }

 private:
  // Prepared when a day first needs it: a reading of plain rows never does, and preparing costs
  // about as much as writing a few rows.
  Statement& update() {
    if (!update_) {
      update_.emplace(db_, mode_ == RowMode::kImport ? raiseImportedDaySql() : addToDailyRowSql());
    }
    return *update_;
  }

  // The amounts of the day's one midnight row, which the raise would lift; 0 and 0 when the day
  // has no such row (the raise then changes nothing).
  std::pair<Bytes, Bytes> importedDay(const char* stamp, std::string_view host) {
    if (!importedDay_) {
      importedDay_.emplace(db_, importedDaySql());
    }
    Statement& statement = *importedDay_;
    statement.reset();
    statement.bindText(1, stamp);
    statement.bindText(2, host);
    if (statement.step() != SQLITE_ROW) {
      return {0, 0};
    }
    return {bytesOf(sqlite3_column_double(statement.handle(), 0)),
            bytesOf(sqlite3_column_double(statement.handle(), 1))};
  }

  bool run(Statement& statement, const char* echo, const char* stamp, std::string_view host,
           Bytes in, Bytes out, WriteOutcome& outcome) {
    statement.bindText(1, stamp);
    statement.bindText(2, host);
    statement.bindDouble(3, asStored(in));
    statement.bindDouble(4, asStored(out));
    std::fprintf(messageStream(), echo, statement.expandedText().c_str());
    if (statement.run()) {
      return true;
    }
    countFailedStatement(db_, statement, inTransaction_, outcome);
    return false;
  }

  Database& db_;
  RowMode mode_;
  Statement insert_;
  std::optional<Statement> update_;
  std::optional<Statement> importedDay_;
  LifetimeTotals totals_;
  bool inTransaction_;
};

}  // namespace

void countFailedStatement(Database& db, const Statement& statement, bool wasInTransaction,
                          WriteOutcome& outcome) {
  sayFailure("SQL error: %s\n", statement.error().c_str());
  ++outcome.failedStatements;
  // Unlike a refused row (a missing table), these say the file cannot take rows at all.
  outcome.storageFailed = outcome.storageFailed || db.lastErrorIsStorage();
  // Some errors (a full disk, an I/O error) roll back the whole transaction; anything written
  // after that would commit on its own, outside the caller's all-or-nothing write.
  outcome.transactionLost = outcome.transactionLost || (wasInTransaction && !db.inTransaction());
}

WriteOutcome writeRows(Database& db, const std::vector<StoredRow>& rows, RowMode mode,
                       LifetimeTotalsRule totals) {
  WriteOutcome outcome;
  RowWriter writer(db, mode, totals);
  const StoredRow* previous = nullptr;
  bool skipHost = false;
  for (const StoredRow& row : rows) {
    const bool newHost = previous == nullptr || previous->host != row.host;
    previous = &row;
    if (newHost) {
      skipHost = false;
      std::fprintf(messageStream(), "Processing host [%s]\n", row.host.c_str());
    }
    if (skipHost) {
      continue;
    }
    const bool ok = writer.write(row.stamp.c_str(), row.host, row.mac, row.in, row.out, outcome);
    if (outcome.transactionLost) {
      outcome.rows = 0;  // nothing written in the lost transaction survives
      return outcome;
    }
    skipHost = !ok;  // the rest of this host's rows; the next host is written
  }
  return outcome;
}

std::optional<int> importRows(const char* path, const std::vector<StoredRow>& rows) {
  int written = 0;
  {
    std::optional<Database> db = Database::open(path);
    if (!db) {
      return std::nullopt;  // already said
    }
    std::string error;
    if (!ensureSchema(*db, &error)) {
      sayFailure("SQL error: %s\n", error.c_str());
      return std::nullopt;
    }
    // One transaction for the whole import: on a router every commit is a flash write, and a
    // half-written import would be skipped day by day when it is run again.
    Transaction transaction(*db);
    bool committed = transaction.begin(&error);
    if (committed) {
      const WriteOutcome outcome = writeRows(*db, rows, RowMode::kImport);
      written = outcome.rows;
      // A lost transaction has already printed its statement's error line.
      committed = !outcome.transactionLost && transaction.commit(&error);
      if (!committed && !outcome.transactionLost) {
        sayFailure("SQL error: %s\n", error.c_str());
      }
    } else {
      sayFailure("SQL error: %s\n", error.c_str());
    }
    if (!committed) {
      sayLine("*NOTE: Total rows inserted = %d\n", 0);
      return std::nullopt;
    }
  }
  // The count follows the close, which is where the file is whole on disk.
  sayLine("*NOTE: Total rows inserted = %d\n", written);
  return written;
}
