/*
 * Pins down, character for character, the SQL that usageStatement and deviceUsageStatement build
 * from a date range, a kind of query and the user's optional sort and filter. No database is
 * opened: the tests compare strings only, so a changed space fails here even where the rows read
 * would be the same. The first test walks a table of per-host statements, the second spells out
 * two by device.
 */
#include "database/usage_queries.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The statements are echoed as "Selecting SQL [...]" and users paste them into sqlite3: every
// space and comma counts.
TEST(UsageStatementTest, EachQueryAndBoundFormHasItsStatement) {
  const struct {
    const char* name;
    // One bound with a time of day is enough to turn both comparisons from date() to datetime();
    // the bound without a time then means its midnight. UsageQuery::kHostDays keeps date()
    // whatever the bounds hold.
    const char* start;
    const char* end;
    UsageQuery query;
    // Null gives the default order, log_datetime,host. For UsageQuery::kReportDays the day stays
    // in front of either, so "host DESC" becomes "ORDER BY date(log_datetime),host DESC" and the
    // days remain in sequence.
    const char* sort;
    // Null adds nothing. Other text follows the range after a bare AND, without parentheses, so "1
    // OR 1" ends up as "... AND 1 OR 1" and the OR reaches past the range.
    const char* filter;
    // The spacing differs between the forms and is part of what is checked: with whole days it is
    // "inMB,sum(out_mb)", with a time of day in a bound "inMB, sum(out_mb)".
    const char* statement;
  } cases[] = {
      {"totals over whole days", "20090511", "20090512", UsageQuery::kHostTotals, nullptr, nullptr,
       "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM "
       "bandwidthusage WHERE date(log_datetime) BETWEEN date('2009-05-11') AND date('2009-05-12') "
       "GROUP BY host ORDER BY log_datetime,host;"},
      {"a time of day in either bound compares moments", "20090511 22:15", "20090512",
       UsageQuery::kHostTotals, nullptr, nullptr,
       "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM "
       "bandwidthusage WHERE datetime(log_datetime) BETWEEN datetime('2009-05-11 22:15') AND "
       "datetime('2009-05-12') GROUP BY host ORDER BY log_datetime,host;"},
      {"the user's fragments appended as written", "20090511", "20090512", UsageQuery::kHostTotals,
       "totalMB DESC", "host='10.0.0.2'",
       "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM "
       "bandwidthusage WHERE date(log_datetime) BETWEEN date('2009-05-11') AND date('2009-05-12') "
       "AND host='10.0.0.2' GROUP BY host ORDER BY totalMB DESC;"},
      {"the summarise's days", "20090511", "20090513", UsageQuery::kHostDays, nullptr, nullptr,
       "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
       "totalMB,date(log_datetime),max(mac) FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
       "date('2009-05-11') AND date('2009-05-13') GROUP BY date(log_datetime),host ORDER BY "
       "log_datetime,host;"},
      {"the summarise ignores the time of day", "20090511 22:15", "20090512 01:45",
       UsageQuery::kHostDays, nullptr, nullptr,
       "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB, "
       "date(log_datetime),max(mac) FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
       "date('2009-05-11 22:15') AND date('2009-05-12 01:45') GROUP BY date(log_datetime),host "
       "ORDER BY log_datetime,host;"},
      {"the report's days, sorted within each day", "20090510", "20090513", UsageQuery::kReportDays,
       "host DESC", nullptr,
       "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB, "
       "date(log_datetime) day FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
       "date('2009-05-10') AND date('2009-05-13') GROUP BY date(log_datetime),host ORDER BY "
       "date(log_datetime),host DESC;"},
      {"the report's days keep its moments", "20090511 22:15", "20090512 01:45:30",
       UsageQuery::kReportDays, nullptr, "1 OR 1",
       "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB, "
       "date(log_datetime) day FROM bandwidthusage WHERE datetime(log_datetime) BETWEEN "
       "datetime('2009-05-11 22:15') AND datetime('2009-05-12 01:45:30') AND 1 OR 1 GROUP BY "
       "date(log_datetime),host ORDER BY date(log_datetime),log_datetime,host;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usageStatement(DateRange{DateFilter(c.start), DateFilter(c.end)}, c.query, c.sort,
                             c.filter),
              c.statement)
        << c.name;
  }
}

// The report by device is echoed too: the statement that runs, whole. Users' fragments go where
// the per-host report puts them: the filter on the stored rows, the order on the devices.
TEST(UsageStatementTest, DeviceStatementGroupsAddressesThenDevices) {
  const DateRange days{DateFilter("20090511"), DateFilter("20090512")};
  // The innermost SELECT sums the stored rows by host and mac, so the join with deviceaddresses
  // meets few rows. The middle one settles each group's mac, the row's own before the one found by
  // address. The outer one groups by that mac, and where it is empty by host, so that hosts
  // without a device are not merged into one line.
  EXPECT_EQ(
      deviceUsageStatement(days, false, DeviceTables{}, nullptr, nullptr),
      "SELECT mac,min(host) host,(SELECT name FROM devices WHERE devices.mac=u.mac) "
      "name,sum(in_mb) "
      "inMB,sum(out_mb) outMB,sum(in_mb) + sum(out_mb) totalMB,min(log_datetime) log_datetime FROM "
      "(SELECT g.*,CASE WHEN coalesce(host,'') IN ('','other') THEN '' ELSE "
      "coalesce(nullif(lower(rowmac),''),nullif(lower(a.mac),''),'') END mac FROM (SELECT "
      "host,mac rowmac,sum(in_mb) in_mb,sum(out_mb) out_mb,log_datetime FROM bandwidthusage WHERE "
      "date(log_datetime) BETWEEN date('2009-05-11') AND date('2009-05-12') GROUP BY host,mac) g "
      "LEFT JOIN deviceaddresses a ON a.address=g.host) u GROUP BY mac,CASE WHEN mac='' THEN host "
      "END ORDER BY log_datetime,host;");
  // Every argument differs from the call above: a moment as bound, rows by day, neither device
  // table present, and both fragments given.
  const std::string byDay =
      deviceUsageStatement(DateRange{DateFilter("20090511 22:15"), DateFilter("20090512")}, true,
                           DeviceTables{false, false}, "totalMB DESC", "host<>'x'");
  // Without the tables there is no join and no look-up of names, as naming a table the file lacks
  // would fail the whole statement. The day is carried outwards from the innermost SELECT, and
  // leads both the outer grouping and the order, ahead of the user's sort.
  EXPECT_EQ(byDay,
            "SELECT mac,min(host) host,'' name,sum(in_mb) inMB,sum(out_mb) outMB,sum(in_mb) + "
            "sum(out_mb) totalMB,min(log_datetime) log_datetime,day FROM (SELECT g.*,CASE WHEN "
            "coalesce(host,'') IN ('','other') THEN '' ELSE coalesce(nullif(lower(rowmac),''),'') "
            "END mac FROM (SELECT host,mac rowmac,sum(in_mb) in_mb,sum(out_mb) "
            "out_mb,log_datetime,date(log_datetime) day FROM bandwidthusage WHERE "
            "datetime(log_datetime) BETWEEN datetime('2009-05-11 22:15') AND "
            "datetime('2009-05-12') AND host<>'x' GROUP BY date(log_datetime),host,mac) g) u GROUP "
            "BY day,mac,CASE WHEN mac='' THEN host END ORDER BY day,totalMB DESC;");
}

}  // namespace
