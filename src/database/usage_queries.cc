#include "database/usage_queries.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "database/bandwidth_table.h"
#include "database/schema.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace {

constexpr int HOST_COLUMN_INDEX = 0;
constexpr int INCOMING_DATA_COLUMN_INDEX = 1;
constexpr int OUTGOING_DATA_COLUMN_INDEX = 2;
constexpr int DATE_COLUMN_INDEX = 4;
constexpr int MAC_COLUMN_INDEX = 5;  // the summarise's statement only

const char* column(int columnCount, char** values, int index) {
  return index < columnCount ? values[index] : nullptr;
}

std::string_view hostText(const char* host) {
  return host ? std::string_view(host) : "";
}

// The host slot rule over the callback's table: the slot holding host (letter case aside), else
// the first free slot, else -1.
int findSlot(data_t* table, std::string_view host) {
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    if (table[i].ip[0] == '\0' || equalsIgnoreCase(table[i].ip, host)) {
      return i;
    }
  }
  return -1;
}

void setDay(data_t& slot, int dayIndex, double in, double out) {
  slot.bytes_in[dayIndex] = in;
  slot.bytes_out[dayIndex] = out;
}

// A summary row keeps the hardware address its host's rows gave, so a device's addresses can
// still be grouped after the summarise.
void keepMac(data_t& slot, const char* mac) {
  if (slot.mac[0] == '\0' && mac != nullptr) {
    copyText(slot.mac, mac);
  }
}

bool dayIndexFits(int dayIndex, int site) {
  if (dayIndex > MAX_RANGE - 1 || dayIndex < 0) {
    reportDiagnostic("In [%s] #%d Invalid iday_index value [%d]", "callbackSELECTRange", site,
                     dayIndex);
    return false;
  }
  return true;
}

// Summarise statements compare whole days whatever the range texts hold.
std::string baseStatement(UsageQuery query, bool bUseDateOnly) {
  if (query == UsageQuery::kHostDays) {
    return bUseDateOnly ? "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
                          "totalMB,date(log_datetime),max(mac) FROM %s WHERE date(log_datetime) "
                          "BETWEEN date('%s') AND date('%s')"
                        : "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + "
                          "sum(out_mb) totalMB, date(log_datetime),max(mac) FROM %s WHERE "
                          "date(log_datetime) BETWEEN date('%s') AND date('%s')";
  }
  return bUseDateOnly ? "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
                        "totalMB FROM %s WHERE date(log_datetime) BETWEEN date('%s') AND "
                        "date('%s')"
                      : "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + "
                        "sum(out_mb) totalMB FROM %s WHERE datetime(log_datetime) BETWEEN "
                        "datetime('%s') AND datetime('%s')";
}

std::string fillStatement(const std::string& pattern, const std::string& start,
                          const std::string& end) {
  const std::string_view values[] = {BANDWIDTH_USAGE_TABLENAME, start, end};
  std::string result;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0 && next < 3) {
      result += values[next++];
      ++i;
    } else {
      result += pattern[i];
    }
  }
  return result;
}

}  // namespace

std::string usageStatement(const DateRange& range, UsageQuery query, const char* customSortOrder,
                           const char* customFilter) {
  // A report by day keeps the report's own bounds (days, or moments when a bound has a time of
  // day); the summarise always works on whole days.
  const bool byDayForReport = query == UsageQuery::kReportDays;
  const UsageQuery shape = byDayForReport ? UsageQuery::kHostTotals : query;
  std::string sql = fillStatement(baseStatement(shape, !range.usesTimeOfDay()),
                                  range.start.sqlText(), range.end.sqlText());
  if (byDayForReport) {
    sql.insert(sql.find(" FROM "), ", date(log_datetime) day");
  }
  // The fragments are the user's own SQL on the user's own file, appended as written.
  if (customFilter != nullptr) {
    sql += " AND ";
    sql += customFilter;
  }
  sql += " GROUP BY ";
  sql += query == UsageQuery::kHostTotals ? "host" : "date(log_datetime),host";
  sql += " ORDER BY ";
  if (byDayForReport) {
    sql += "date(log_datetime),";  // days in date order, hosts in the report's order within each
  }
  sql += customSortOrder != nullptr ? customSortOrder : "log_datetime,host";
  sql += ";";
  return sql;
}

int callbackSELECT(void* context, int columnCount, char** values, char** /*names*/) {
  auto* cbd = static_cast<ipt_select_cbd*>(context);
  const char* host = column(columnCount, values, HOST_COLUMN_INDEX);
  if (hostText(host).empty()) {
    // An empty address marks a free slot and would hide every host after it.
    ++cbd->iRowsWithoutHost;
    cbd->bEveryRowPlaced = false;
  } else if (cbd->iNextSlot >= MAX_CLIENTCOUNT) {
    ++cbd->iHostsLeftOut;
    cbd->bEveryRowPlaced = false;
  } else {
    data_t& slot = cbd->pBandwidthUsage[cbd->iNextSlot++];
    copyText(slot.ip, host);
    setDay(
        slot, 0,
        ConvertBytesStringToNumber(column(columnCount, values, INCOMING_DATA_COLUMN_INDEX), 'M'),
        ConvertBytesStringToNumber(column(columnCount, values, OUTGOING_DATA_COLUMN_INDEX), 'M'));
  }
  ++cbd->iRowNumber;
  return 0;
}

int callbackSELECTRange(void* context, int columnCount, char** values, char** /*names*/) {
  auto* cbd = static_cast<ipt_select_cbd*>(context);
  const char* date = column(columnCount, values, DATE_COLUMN_INDEX);
  if (date != nullptr) {
    const DateValue rowDate = getDateValue(date);
    if (cbd->iRowNumber == 0 && start_date > rowDate) {
      start_date = rowDate;
    }
    const double in =
        ConvertBytesStringToNumber(column(columnCount, values, INCOMING_DATA_COLUMN_INDEX), 'M');
    const double out =
        ConvertBytesStringToNumber(column(columnCount, values, OUTGOING_DATA_COLUMN_INDEX), 'M');
    const std::string_view host = hostText(column(columnCount, values, HOST_COLUMN_INDEX));
    const int slotIndex = host.empty() || host.size() >= MAX_IPADDRESS_LENGTH
                              ? -1  // no slot can hold it as it is written
                              : findSlot(cbd->pBandwidthUsage, host);
    if (host.empty()) {
      ++cbd->iRowsWithoutHost;
    }
    if (slotIndex < 0) {
      cbd->bEveryRowPlaced = false;  // the summarise must not delete what it cannot write back
    } else if (data_t& slot = cbd->pBandwidthUsage[slotIndex]; slot.ip[0] != '\0') {
      const int dayIndex = GetDayIndex(start_date, rowDate);
      // A host spelt with other letter case shares the slot but is another row of the table;
      // setting its day would overwrite the first spelling's amounts.
      if (!dayIndexFits(dayIndex, 1) || host != slot.ip) {
        cbd->bEveryRowPlaced = false;
      } else {
        setDay(slot, dayIndex, in, out);
        keepMac(slot, column(columnCount, values, MAC_COLUMN_INDEX));
      }
    } else {
      const int dayIndex = start_date == 0 ? 0 : GetDayIndex(start_date, rowDate);
      if (!dayIndexFits(dayIndex, 2)) {
        cbd->bEveryRowPlaced = false;
      } else {
        copyText(slot.ip, host);
        setDay(slot, dayIndex, in, out);
        keepMac(slot, column(columnCount, values, MAC_COLUMN_INDEX));
      }
    }
  }
  ++cbd->iRowNumber;
  return 0;
}

SelectOutcome mainSelectStatsByCriteria(const char* pDB, const DateRange& range,
                                        HostTable& tBandwidthUsage, UsageQuery query,
                                        bool echoStatement, const char* customSortOrder,
                                        const char* customFilter, Database* db) {
  std::optional<Database> own;
  if (db == nullptr) {
    own.emplace(Database::openOrExit(pDB, OpenMode::kExistingForReading));
    db = &*own;
  }
  start_date = range.start.day();
  end_date = range.end.day();
  const std::string sql = usageStatement(range, query, customSortOrder, customFilter);
  if (echoStatement) {
    sayLine("Selecting SQL [%s]\n", sql.c_str());
  }

  ipt_select_cbd cbd{tBandwidthUsage.data(), 0};
  SelectOutcome outcome;
  std::string error;
  outcome.querySucceeded =
      db->exec(sql.c_str(), query == UsageQuery::kHostDays ? callbackSELECTRange : callbackSELECT,
               &cbd, &error);
  outcome.everyRowPlaced = cbd.bEveryRowPlaced;
  if (!outcome.querySucceeded) {
    // The error line is the last the run prints: what the rows before it held no longer counts.
    sayLine("SQL error: %s\n", withSchemaHint(error).c_str());
    return outcome;
  }
  if (cbd.iHostsLeftOut > 0) {
    reportDiagnostic("In [%s] %d hosts left out, the report holds the first %d",
                     "mainSelectStatsByCriteria", cbd.iHostsLeftOut, MAX_CLIENTCOUNT);
  }
  if (cbd.iRowsWithoutHost > 0) {
    reportDiagnostic("In [%s] %d rows without a host left out", "mainSelectStatsByCriteria",
                     cbd.iRowsWithoutHost);
  }
  return outcome;
}
