#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dates/date_values.h"
#include "dns/dns_database.h"
#include "dns/dns_recorder.h"
#include "dns/dns_statements.h"
#include "dns/dns_usage.h"
#include "platform/text.h"
#include "support/capture.h"

namespace {

// The record starts zeroed, and the time text is read in the zone currently set, so a
// ScopedTimeZone has to be in place first.
dns_usage query(const char* when, const char* website, const char* host) {
  dns_usage record{};
  record.datetimestamp = getDateTimeValueFromString(when);
  copyText(record.website, website);
  copyText(record.sourceip, host);
  return record;
}

class DnsRecorderTest : public ::testing::Test {
 protected:
  // Records one query on a fresh connection, as each import stream does; output kept in out_.
  int record(const char* when, const char* website, const char* host,
             std::vector<std::string> keys = {}) {
    std::vector<char*> list;
    for (auto& key : keys) {
      list.push_back(key.data());
    }
    FdCapture capture;
    std::optional<Database> db = Database::open(database_.path());
    if (!db) {
      ADD_FAILURE() << "cannot open " << database_.path();
      return -1;
    }
    const int changed = insertDnsStatIntoSqlite(*db, query(when, website, host),
                                                list.empty() ? nullptr : list.data(),
                                                static_cast<int>(list.size()));
    out_ = capture.text();
    return changed;
  }

  ScopedTimeZone zone_{"UTC"};
  SchemaDatabase database_;
  std::string out_;
};

TEST_F(DnsRecorderTest, KeepsOneRowPerWebsiteHostAndDayStampedWithTheLatestQuery) {
  EXPECT_EQ(record("2009-04-25 10:15:32", "portal.example", "198.51.100.10"), 1);
  // The same second again (another record type asked together), then an earlier query read out
  // of order: nothing changes.
  EXPECT_EQ(record("2009-04-25 10:15:32", "portal.example", "198.51.100.10"), 0);
  // The row holds 10:15:32, which is not older than 09:00:00, so the update matches nothing; the
  // insert then finds a row already there and adds none.
  EXPECT_EQ(record("2009-04-25 09:00:00", "portal.example", "198.51.100.10"), 0);
  // Later the same day: the timestamp moves forward.
  EXPECT_EQ(record("2009-04-25 23:59:59", "portal.example", "198.51.100.10"), 1);
  // After midnight, another host, another website: new rows.
  EXPECT_EQ(record("2009-04-26 00:00:01", "portal.example", "198.51.100.10"), 1);
  // Host and website each belong to the identity of a row, so changing just one of them gives a
  // new row even though the time is earlier than some already stored.
  EXPECT_EQ(record("2009-04-25 12:00:00", "portal.example", "198.51.100.11"), 1);
  EXPECT_EQ(record("2009-04-25 12:00:00", "mail.example", "198.51.100.10"), 1);
  EXPECT_EQ(database_.dnsRows(),
            (std::vector<std::string>{
                "2009-04-25 12:00:00|mail.example|198.51.100.10|2009-04-25 00:00:00",
                "2009-04-25 23:59:59|portal.example|198.51.100.10|2009-04-25 00:00:00",
                "2009-04-26 00:00:01|portal.example|198.51.100.10|2009-04-26 00:00:00",
                "2009-04-25 12:00:00|portal.example|198.51.100.11|2009-04-25 00:00:00",
            }));
}

// Values are shown as SQL literals with quotes doubled, so it's.example appears as
// 'it''s.example'. The update carries the test for an older timestamp and the insert the test for
// no existing row; together they keep repeats and late arrivals from changing anything.
TEST_F(DnsRecorderTest, EchoesEachStatementWithItsValuesInPlace) {
  EXPECT_EQ(record("2009-04-25 10:15:32", "it's.example", "198.51.100.10"), 1);
  EXPECT_EQ(out_,
            "Processing host [198.51.100.10]\n"
            "Trying to Update SQL [UPDATE dnsusage SET timestamp = '2009-04-25 10:15:32' WHERE "
            "website = 'it''s.example' AND host = '198.51.100.10' AND datestamp = '2009-04-25 "
            "00:00:00' AND datetime(timestamp) < datetime('2009-04-25 10:15:32');]\n"
            "Trying to Insert SQL [INSERT INTO dnsusage (timestamp, website, host, datestamp) "
            "SELECT '2009-04-25 10:15:32', 'it''s.example', '198.51.100.10', '2009-04-25 "
            "00:00:00' WHERE (SELECT COUNT(*) FROM dnsusage WHERE website = 'it''s.example' AND "
            "host = '198.51.100.10' AND datestamp = '2009-04-25 00:00:00') = 0;]\n");
  // A moved timestamp needs no insert.
  EXPECT_EQ(record("2009-04-25 10:15:33", "it's.example", "198.51.100.10"), 1);
  // The update changed a row, so the insert must not even be attempted.
  EXPECT_EQ(out_.find("Trying to Insert"), std::string::npos) << out_;
}

TEST_F(DnsRecorderTest, CombineKeysGatherASiteUnderTheKey) {
  const std::vector<std::string> keys = {"portal.example"};
  EXPECT_EQ(record("2009-04-25 10:00:00", "cdn.portal.example", "198.51.100.10", keys), 1);
  EXPECT_EQ(out_.substr(0, out_.find("Trying")),
            "Processing host [198.51.100.10]\n"
            "\n================= [1] Looking for [portal.example] in [cdn.portal.example] result "
            "[portal.example]\n\n");
  EXPECT_NE(out_.find("WHERE (website LIKE 'portal.example' OR website LIKE '%.portal.example') "
                      "AND host = '198.51.100.10'"),
            std::string::npos)
      << out_;
  EXPECT_EQ(record("2009-04-25 10:00:00", "IMG.Portal.Example", "198.51.100.10", keys), 0);
  EXPECT_EQ(record("2009-04-25 10:00:05", "portal.example", "198.51.100.10", keys), 1);
  // Whole labels only: another name that merely ends in the key's text is its own row, and the
  // key's statements leave a row of such a name alone.
  EXPECT_EQ(record("2009-04-25 10:00:06", "myportal.example", "198.51.100.10", keys), 1);
  EXPECT_EQ(record("2009-04-25 10:00:07", "a.portal.example", "198.51.100.10", keys), 1);
  // Found inside but not at the end: traced, recorded under its own name.
  EXPECT_EQ(record("2009-04-25 10:00:00", "portal.example.net", "198.51.100.10", keys), 1);
  EXPECT_NE(out_.find("Looking for [portal.example] in [portal.example.net] result "
                      "[portal.example.net]"),
            std::string::npos);
  EXPECT_EQ(database_.dnsRows(),
            (std::vector<std::string>{
                "2009-04-25 10:00:06|myportal.example|198.51.100.10|2009-04-25 00:00:00",
                "2009-04-25 10:00:07|portal.example|198.51.100.10|2009-04-25 00:00:00",
                "2009-04-25 10:00:00|portal.example.net|198.51.100.10|2009-04-25 00:00:00",
            }));
}

// Each case uses its own host, and rows are kept apart by host, so the cases cannot touch each
// other's rows.
TEST_F(DnsRecorderTest, CombineKeysFollowListOrderAndLikeRules) {
  // Keys in list order: the first key that the name lies under wins.
  EXPECT_EQ(record("2009-04-25 10:00:00", "cdn.portal.example", "198.51.100.1",
                   {"nomatch", "example", "portal.example"}),
            1);
  // A row recorded under its full name before the key existed is the key's row from then on.
  EXPECT_EQ(record("2009-04-25 10:00:00", "cdn.shop.example", "198.51.100.2"), 1);
  // The lookup by ending finds the earlier cdn.shop.example row and moves its time to 11:00:00.
  // The row keeps its old name and no shop.example row is added.
  EXPECT_EQ(record("2009-04-25 11:00:00", "img.shop.example", "198.51.100.2", {"shop.example"}), 1);
  // An underscore is chosen literally but matches any character in LIKE.
  EXPECT_EQ(record("2009-04-25 10:00:00", "www.abc.example", "198.51.100.3"), 1);
  // Read literally, a_c.example does not end a.abc.example, so the name is stored as it is.
  EXPECT_EQ(record("2009-04-25 10:00:00", "a.abc.example", "198.51.100.3", {"a_c.example"}), 1);
  EXPECT_EQ(record("2009-04-25 12:00:00", "x.a_c.example", "198.51.100.3", {"a_c.example"}), 2);
  // An empty key takes no part (a trailing comma must not fold every name into one row).
  EXPECT_EQ(record("2009-04-25 10:00:00", "other.example", "198.51.100.4", {"", "zzz"}), 1);
  EXPECT_EQ(database_.dnsRows(),
            (std::vector<std::string>{
                "2009-04-25 10:00:00|example|198.51.100.1|2009-04-25 00:00:00",
                "2009-04-25 11:00:00|cdn.shop.example|198.51.100.2|2009-04-25 00:00:00",
                "2009-04-25 12:00:00|a.abc.example|198.51.100.3|2009-04-25 00:00:00",
                "2009-04-25 12:00:00|www.abc.example|198.51.100.3|2009-04-25 00:00:00",
                "2009-04-25 10:00:00|other.example|198.51.100.4|2009-04-25 00:00:00",
            }));
}

TEST_F(DnsRecorderTest, RecordsNothingWithoutSourceOrLocalTime) {
  EXPECT_EQ(record("2009-04-25 10:00:00", "portal.example", ""), 0);
  EXPECT_EQ(out_, "");
  dns_usage negative = query("2009-04-25 10:00:00", "portal.example", "198.51.100.1");
  negative.datetimestamp = -1;
  FdCapture err(STDERR_FILENO);
  {
    FdCapture out;
    std::optional<Database> db = Database::open(database_.path());
    ASSERT_TRUE(db);
    EXPECT_EQ(insertDnsStatIntoSqlite(*db, negative, nullptr, 0), 0);
    EXPECT_EQ(out.text(), "Processing host [198.51.100.1]\n");
  }
  EXPECT_NE(err.text().find("[insertDnsStatIntoSqlite] Invalid date conversion"),
            std::string::npos);
  EXPECT_TRUE(database_.dnsRows().empty());
}

// A failed update counts as no row changed, so the insert is still tried. Each error follows the
// statement that caused it, and the result is 0 rather than an error value.
TEST_F(DnsRecorderTest, MissingTableShowsBothErrorsAndCountsZero) {
  database_.exec("DROP TABLE dnsusage;");
  EXPECT_EQ(record("2009-04-25 10:15:32", "portal.example", "198.51.100.10"), 0);
  EXPECT_EQ(out_,
            "Processing host [198.51.100.10]\n"
            "Trying to Update SQL [UPDATE dnsusage SET timestamp = '2009-04-25 10:15:32' WHERE "
            "website = 'portal.example' AND host = '198.51.100.10' AND datestamp = '2009-04-25 "
            "00:00:00' AND datetime(timestamp) < datetime('2009-04-25 10:15:32');]\n"
            "SQL error: no such table: dnsusage\n"
            "Trying to Insert SQL [INSERT INTO dnsusage (timestamp, website, host, datestamp) "
            "SELECT '2009-04-25 10:15:32', 'portal.example', '198.51.100.10', '2009-04-25 "
            "00:00:00' WHERE (SELECT COUNT(*) FROM dnsusage WHERE website = 'portal.example' AND "
            "host = '198.51.100.10' AND datestamp = '2009-04-25 00:00:00') = 0;]\n"
            "SQL error: no such table: dnsusage\n");
}

// Markers are numbered from 1 and can be used out of order or twice. The third value, two quotes,
// becomes six: each is doubled and a pair encloses them. ?4 lies beyond the three values and a
// bare ? has no number, so both stay as written.
TEST(DnsStatementsTest, LiteralsQuoteAndDoubleQuotes) {
  const std::string_view values[] = {"a'b", "", "''"};
  EXPECT_EQ(withLiterals("x ?1 ?3 ?2 ?1 ?4 ?", values, 3), "x 'a''b' '''''' '' 'a''b' ?4 ?");
}

}  // namespace
