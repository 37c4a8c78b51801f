#include "dns/dns_export.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/schema.h"
#include "database/sqlite_handle.h"
#include "dns/dns_report.h"
#include "platform/console.h"
#include "reports/csv_record.h"
#include "reports/host_label.h"
#include "reports/json_output.h"

namespace {

struct Lookup {
  std::string host;
  std::string website;
  std::string time;  // ISO 8601, or empty
};

// The report's "YYYY-MM-DD hh:mm:ss" with a T between date and time. A stored time that gives
// anything else (the report shows what the calendar made of it, such as a year -1) has no ISO
// 8601 form and is left empty.
std::string isoTime(const std::string& stored) {
  std::string time = dnsRowTimeText(stored.c_str());
  constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (time.size() != kShape.size()) {
    return {};
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = time[i] >= '0' && time[i] <= '9';
    if (kShape[i] == '0' ? !digit : time[i] != kShape[i]) {
      return {};
    }
  }
  time[10] = 'T';
  return time;
}

// The rows in the statement's order; rows without a host are left out, as the report does.
bool selectLookups(const char* pDB, const std::string& sql, const ipt_display_flags* flags,
                   std::vector<Lookup>& lookups) {
  std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForReading);
  if (!db) {
    return false;
  }
  std::string error;
  if (!dnsStatementFits(sql)) {
    error = "statement longer than 4095 characters, not run";
  }
  Statement statement(*db, error.empty() ? sql : std::string());
  HostLabels labels(flags, false);
  int rc = SQLITE_ERROR;
  while (error.empty() && statement.ok() && (rc = statement.step()) == SQLITE_ROW) {
    const std::string host = statement.text(0);
    if (host.empty()) {
      continue;
    }
    lookups.push_back(Lookup{labels.of(host), statement.text(1), isoTime(statement.text(2))});
  }
  if (error.empty() && rc != SQLITE_DONE) {
    error = statement.error();
  }
  if (!error.empty()) {
    sayLine("SQL error: %s\n", withSchemaHint(error).c_str());
    return false;
  }
  return true;
}

void printCsv(std::FILE* out, const std::vector<Lookup>& lookups) {
  printCsvRecord(out, {"host", "website", "timestamp"});
  for (const Lookup& lookup : lookups) {
    printCsvRecord(out, {lookup.host, lookup.website, lookup.time});
  }
}

void printJsonDocument(std::FILE* out, const DateRange& range, const std::vector<Lookup>& lookups) {
  JsonObject document = JsonObject::object();
  document["range"] = {{"start", range.start.isoText()}, {"end", range.end.isoText()}};
  JsonObject rows = JsonObject::array();
  for (const Lookup& lookup : lookups) {
    JsonObject row = {{"host", lookup.host}, {"website", lookup.website}};
    row["timestamp"] = lookup.time.empty() ? JsonObject(nullptr) : JsonObject(lookup.time);
    rows.push_back(std::move(row));
  }
  document["rows"] = std::move(rows);
  document["totals"] = {{"rows", lookups.size()}};
  printJson(out, document);
}

}  // namespace

bool exportDnsStatsByCriteria(const char* pDB, const DateRange& range, ExportFormat format,
                              const ipt_display_flags* displayFlags, bool echoStatement,
                              const char* customSortOrder, const char* customFilter,
                              std::FILE* out) {
  const std::string sql = dnsReportStatement(range, customSortOrder, customFilter);
  if (echoStatement) {
    sayLine("Selecting SQL [%s]\n", sql.c_str());
  }
  std::vector<Lookup> lookups;
  if (!selectLookups(pDB, sql, displayFlags, lookups)) {
    return false;
  }
  if (format == ExportFormat::kCsv) {
    printCsv(out, lookups);
  } else {
    printJsonDocument(out, range, lookups);
  }
  flushOutput(out);
  return true;
}
