#include "database/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixture.h"

namespace {

class SchemaTest : public DatabaseTest {
 protected:
  std::vector<std::string> indexes() const {
    return select(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'bandwidthusage' "
        "ORDER BY name;");
  }
  bool ensure(std::string* error = nullptr) {
    Database db = openDatabase();
    std::string text;
    const bool made = ensureSchema(db, &text);
    if (error != nullptr) {
      *error = text;
    } else {
      EXPECT_EQ(text, "");
    }
    return made;
  }
  int version() const { return std::stoi(value("PRAGMA user_version;")); }
  // The columns of lastcounters and the key's columns with their collations.
  std::vector<std::string> lastCountersShape() const {
    std::vector<std::string> shape = select(
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('lastcounters');");
    for (const std::string& key :
         select("SELECT name, coll FROM pragma_index_xinfo('sqlite_autoindex_lastcounters_1') "
                "WHERE key;")) {
      shape.push_back("key " + key);
    }
    return shape;
  }
};

// The last counters as files before versions were kept had them: keyed by the host alone.
constexpr const char* kUnversionedLastCounters =
    "DROP TABLE lastcounters;"
    "CREATE TABLE lastcounters (host TEXT PRIMARY KEY COLLATE NOCASE, in_bytes INTEGER NOT NULL,"
    " out_bytes INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO lastcounters VALUES ('198.51.100.10', 1000, 500), ('2001:db8:1::10', 7, 9);";

TEST_F(SchemaTest, EmptyFileGetsEveryTableAndIndex) {
  path_ = dir_ + "/new.db";
  ASSERT_TRUE(ensure());
  EXPECT_EQ(select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
            (std::vector<std::string>{"bandwidthusage", "deviceaddresses", "devices", "dnsusage",
                                      "lastcounters", "lifetimetotals"}));
  EXPECT_EQ(indexes(), std::vector<std::string>{"bandwidthusage_day_host"});
  EXPECT_EQ(version(), kSchemaVersion);
  ASSERT_TRUE(ensure());  // a complete file is left as it is
}

TEST_F(SchemaTest, OlderTablesAreChangedOnceAndKeepTheirRows) {
  const std::vector<std::string> newest = [&] {
    EXPECT_TRUE(ensure());
    return lastCountersShape();
  }();
  ASSERT_EQ(newest.size(), 6u);  // four columns, then the two of the key
  struct Case {
    const char* name;
    const char* before;  // run on a file made from the shipped schema, at version 0
    std::vector<std::string> counters;
  };
  const Case cases[] = {
      {"last counters keyed by the host alone",
       kUnversionedLastCounters,
       {"198.51.100.10||1000|500", "2001:db8:1::10||7|9"}},
      {"made by hand from the shipped schema", "", {}},
      {"no last counters at all", "DROP TABLE lastcounters;", {}},
  };
  for (const Case& c : cases) {
    path_ = dir_ + "/" + std::to_string(&c - cases) + ".db";
    exec(schemaText() + c.before);
    ASSERT_EQ(version(), 0) << c.name;
    ASSERT_TRUE(ensure()) << c.name;
    EXPECT_EQ(version(), kSchemaVersion) << c.name;
    EXPECT_EQ(lastCountersShape(), newest) << c.name;
    EXPECT_EQ(select("SELECT host, source, in_bytes, out_bytes FROM lastcounters ORDER BY host;"),
              c.counters)
        << c.name;
    // One host's counters of two sources side by side; the host still compares letter case aside.
    exec(
        "INSERT INTO lastcounters (host, source, in_bytes, out_bytes) VALUES "
        "('2001:db8:1::20', 'nft', 1, 1), ('2001:db8:1::20', 'ip6tables', 2, 2);");
    EXPECT_NE(sqlite_files::exec(path_,
                                 "INSERT INTO lastcounters VALUES ('2001:DB8:1::20', "
                                 "'nft', 3, 3);"),
              "")
        << c.name;
    // An older program's statements still work on the new table.
    EXPECT_EQ(sqlite_files::exec(path_,
                                 "INSERT INTO lastcounters (host, in_bytes, out_bytes) "
                                 "VALUES ('198.51.100.99', 4, 4);"),
              "")
        << c.name;
  }
}

// All or nothing: a change that fails leaves the file as it was, to be changed on a later run.
TEST_F(SchemaTest, ChangeThatFailsLeavesTheFileAsItWas) {
  exec(std::string(kUnversionedLastCounters) +
       "CREATE TABLE lastcounters_by_source (x);"  // in the change's way
       "DROP INDEX bandwidthusage_day_host;");
  std::string error;
  EXPECT_FALSE(ensure(&error));
  EXPECT_EQ(error, "table lastcounters_by_source already exists");
  EXPECT_EQ(version(), 0);
  EXPECT_EQ(select("SELECT * FROM lastcounters ORDER BY host;"),
            (std::vector<std::string>{"198.51.100.10|1000|500", "2001:db8:1::10|7|9"}));
  EXPECT_TRUE(indexes().empty());

  exec("DROP TABLE lastcounters_by_source;");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(version(), kSchemaVersion);
  EXPECT_EQ(indexes(), std::vector<std::string>{"bandwidthusage_day_host"});
}

// A later program may have changed the tables in ways this one cannot write: it changes nothing.
TEST_F(SchemaTest, FileOfALaterVersionIsRefused) {
  exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1) +
       "; DROP INDEX bandwidthusage_day_host;");
  std::string error;
  EXPECT_FALSE(ensure(&error));
  EXPECT_EQ(error, "the database's tables are of version " + std::to_string(kSchemaVersion + 1) +
                       ", made by a later vellumtap; this one knows versions up to " +
                       std::to_string(kSchemaVersion));
  EXPECT_TRUE(indexes().empty());
}

// An older file has an index by host first: every reading then rewrote one index page per
// host. Its indexes are replaced by the one the writers and reports now use; no row is lost.
TEST_F(SchemaTest, OlderIndexesAreReplacedAndTheRowsKept) {
  exec(
      "DROP INDEX bandwidthusage_day_host;"
      "CREATE INDEX bandwidthusage_day ON bandwidthusage (date(log_datetime));"
      "CREATE INDEX bandwidthusage_host_day ON bandwidthusage (host, date(log_datetime));");
  insertRow("2009-05-11 10:00:00", "10.0.0.1", 1, 2);
  insertRow("2009-05-12 10:00:00", "10.0.0.2", 3, 4);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(indexes(), std::vector<std::string>{"bandwidthusage_day_host"});
  EXPECT_EQ(count(), 2);
  // The daily writers' "this host, this day" is answered by the index.
  const std::vector<std::string> plan = select(
      "EXPLAIN QUERY PLAN SELECT 1 FROM bandwidthusage WHERE host = '10.0.0.1' AND "
      "date(log_datetime) = '2009-05-11';");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("USING INDEX bandwidthusage_day_host"), std::string::npos) << plan[0];
}

}  // namespace
