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
  bool ensure() {
    Database db = Database::openOrExit(path_.c_str());
    std::string error;
    const bool made = ensureSchema(db, &error);
    EXPECT_EQ(error, "");
    return made;
  }
};

TEST_F(SchemaTest, EmptyFileGetsEveryTableAndIndex) {
  path_ = dir_ + "/new.db";
  ASSERT_TRUE(ensure());
  EXPECT_EQ(
      select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
      (std::vector<std::string>{"bandwidthusage", "dnsusage", "lastcounters", "lifetimetotals"}));
  EXPECT_EQ(indexes(), std::vector<std::string>{"bandwidthusage_day_host"});
  ASSERT_TRUE(ensure());  // a complete file is left as it is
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
