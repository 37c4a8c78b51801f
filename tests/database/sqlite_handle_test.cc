/*
 * Holds the statement class's own expansion of bound SQL to the text sqlite3_expanded_sql gives,
 * and checks which uses of a file its permissions allow. The expansion tests bind values over and
 * over to a prepared statement that is never stepped, so no reset is needed between rounds, and
 * compare the two texts after each round. The permission test runs each use in a child process
 * under another user and judges it by exit code and captured output.
 */
#include "database/sqlite_handle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "database/bandwidth_writer.h"
#include "database/database_fixture.h"
#include "database/maintenance.h"
#include "database/usage_rows.h"
#include "support/child_process.h"

namespace {

using child_process::readFile;
using child_process::startChild;
using child_process::waitForChild;

// SQLite's own expansion of the statement as it is bound now.
std::string sqliteExpansion(const Statement& statement) {
  // SQLite allocates this text, so it is copied and then given back with sqlite3_free. A null, as
  // when memory runs out, must not reach the std::string.
  char* text = sqlite3_expanded_sql(statement.handle());
  std::string result = text != nullptr ? text : "(none)";
  sqlite3_free(text);
  return result;
}

class StatementTest : public DatabaseTest {};

// The echo of every written row is this text: it must be SQLite's own, value for value.
TEST_F(StatementTest, ExpandedTextIsWhatSqliteExpandsForEveryKindOfValue) {
  Database db = *Database::open(path_.c_str());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The whole amounts around 1e15 sit where 15 significant digits stop being enough.
  // 9007199254740993 is 2^53 + 1, which no double holds, and SQLite binds a NaN as NULL.
  const std::vector<double> reals = {0.0,  -0.0,     1000.0,    0.5,    123.456, 1e-5,
                                     1e15, 1e15 - 1, -1e15 + 1, -5.0,   1e300,   9007199254740993.0,
                                     inf,  -inf,     nan,       4.5e14, 1.5e15,  99999999999999.9};
  // The length 9 keeps the part after the NUL; without it the string would end at "nul".
  const std::vector<std::string> texts = {
      "", "198.51.100.10", "it's", "''", "a?b", "é", std::string("nul\0after", 9)};
  const std::vector<long long> integers = {0, -1, 42, LLONG_MIN, LLONG_MAX};
  const std::vector<const char*> statements = {
      "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES (?1,?2,?3,?4,?5);",
      "SELECT ?1, '?2 in a literal' AS \"?3\", ?2 AS [?4], -- ?5\n ?2 /* ?3 */, 'it''s ?', ?3 AS "
      "`?9`;",
      "SELECT ?, ?, ?5, ?;",
      "SELECT ?2, :named, ?1;",
  };
  for (const char* sql : statements) {
    Statement statement(db, sql);
    ASSERT_TRUE(statement.ok()) << statement.error();
    // This is the largest index, not the number of question marks: in "SELECT ?, ?, ?5, ?;" the
    // last one is 6, so 3 and 4 are bound as well.
    const int count = sqlite3_bind_parameter_count(statement.handle());
    EXPECT_EQ(statement.expandedText(), sqliteExpansion(statement)) << sql << ": unbound";
    for (const double real : reals) {
      for (int i = 1; i <= count; ++i) {
        statement.bindDouble(i, i % 2 == 0 ? real : -real);
      }
      EXPECT_EQ(statement.expandedText(), sqliteExpansion(statement)) << sql << ": " << real;
    }
    for (const std::string& text : texts) {
      for (int i = 1; i <= count; ++i) {
        // Alternating by index puts both ways of binding text into the same expansion.
        if (i % 2 == 0) {
          statement.bindTextInPlace(i, text);
        } else {
          statement.bindText(i, text);
        }
      }
      EXPECT_EQ(statement.expandedText(), sqliteExpansion(statement)) << sql << ": " << text;
    }
    for (const long long integer : integers) {
      for (int i = 1; i <= count; ++i) {
        statement.bindInt64(i, integer);
      }
      EXPECT_EQ(statement.expandedText(), sqliteExpansion(statement)) << sql << ": " << integer;
    }
    // Index 1 occurs in every statement, so a clear that missed it would leave "kept" in the text.
    statement.bindText(1, "kept");
    statement.clearBindings();
    EXPECT_EQ(statement.expandedText(), sqliteExpansion(statement)) << sql << ": cleared";
  }
}

TEST_F(StatementTest, ExpandedTextWritesWholeAmountsAsSqliteDoes) {
  Database db = *Database::open(path_.c_str());
  Statement statement(db, "SELECT ?1;");
  std::mt19937_64 random(24);
  for (int i = 0; i < 20000; ++i) {
    // Whole byte counts of every size up to and past the point where SQLite turns to exponents.
    const int digits = i % 17 + 1;
    // With at most 17 digits the bound is 1e17, which a long long still holds.
    const auto bound = static_cast<long long>(std::pow(10.0, digits));
    const double amount = static_cast<double>(static_cast<long long>(random() % bound));
    statement.bindDouble(1, i % 3 == 0 ? -amount : amount);
    ASSERT_EQ(statement.expandedText(), sqliteExpansion(statement)) << amount;
  }
}

// Who may open a file for what: the file's own permissions decide, for writing only.
class OpenModeTest : public DatabaseTest {};

TEST_F(OpenModeTest, FileThatCannotBeWrittenIsRefusedForWritingOnly) {
  insertRow("2009-05-11 10:00:00", "10.0.0.1", 1048576, 0);
  // Other users may now enter the directory and read the file, but not write it.
  chmod(dir_.c_str(), 0755);
  chmod(path_.c_str(), 0644);
  const std::string output = dir_ + "/child.out";
  auto asNobody = [&](const std::function<int()>& body) {
    return waitForChild(startChild(output, [&] {
      // The group goes first: once the user is changed, the process may no longer change its
      // group. Code 99 keeps a failed switch apart from the 0 and 1 of the bodies.
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(99);
      }
      return body();
    }));
  };
  EXPECT_EQ(
      asNobody([&] {
        return importRows(path_.c_str(), {{"2009-05-11 00:00:00", "10.0.0.2", "", 0, 0}}) ? 0 : 1;
      }),
      1);
  EXPECT_EQ(readFile(output),
            "Can't open database: attempt to write a readonly database [" + path_ + "]\n");
  EXPECT_EQ(asNobody([&] {
              return deleteStatsFromSqlite(path_.c_str(), 19700101, 20091231).fileOpened ? 0 : 1;
            }),
            1);
  EXPECT_EQ(asNobody([&] { return vacuumDB(path_.c_str()) ? 0 : 1; }), 1);
  // The deletion's range covers this row's day, so a count of 1 shows that nothing was deleted and
  // nothing imported.
  EXPECT_EQ(count(), 1);

  // Reading needs no write access.
  EXPECT_EQ(asNobody([&] {
              std::optional<Database> db =
                  Database::open(path_.c_str(), OpenMode::kExistingForReading);
              if (!db) {
                return 1;
              }
              const UsageRows read =
                  selectUsageRows(*db, DateRange{DateFilter("20090511"), DateFilter("20090511")},
                                  UsageQuery::kHostTotals, false, nullptr, nullptr);
              std::printf("%s\n", read.rows.at(0).host.c_str());
              return 0;
            }),
            0);
  EXPECT_EQ(readFile(output), "10.0.0.1\n");
}

}  // namespace
