#include "reports/usage_export.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/console.h"
#include "reports/amount_text.h"
#include "reports/csv_record.h"
#include "reports/host_label.h"
#include "reports/json_output.h"

namespace {

std::string wholeText(Bytes bytes) {
  return std::to_string(bytes);
}

std::string megabytesText(Bytes bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / kBytesPerMegabyte);
  return text;
}

void addAmounts(JsonObject& object, Bytes in, Bytes out) {
  object["in_bytes"] = in;
  object["out_bytes"] = out;
  object["total_bytes"] = in + out;
}

JsonObject rowObject(const UsageRow& row, HostLabels& labels) {
  JsonObject object = JsonObject::object();
  if (!row.day.empty()) {
    object["date"] = row.day;
  }
  object["host"] = labels.of(row.host);
  addAmounts(object, row.inBytes, row.outBytes);
  return object;
}

}  // namespace

void printUsageCsv(std::FILE* out, const UsageExport& report) {
  const bool byDay = report.dayRows != nullptr;
  const std::vector<UsageRow>& rows = byDay ? *report.dayRows : report.hostTotals;
  // Host labels as the console shows them: no markup.
  HostLabels labels(report.displayFlags, false);
  const std::initializer_list<std::string_view> amounts = {"in_bytes", "out_bytes", "total_bytes",
                                                           "in_mb",    "out_mb",    "total_mb"};
  std::string header = byDay ? "date,host," : "host,";
  for (const std::string_view name : amounts) {
    header.append(name).append(name == "total_mb" ? "\r\n" : ",");
  }
  std::fputs(header.c_str(), out);
  for (const UsageRow& row : rows) {
    const Bytes total = row.inBytes + row.outBytes;
    const std::string whole[] = {wholeText(row.inBytes), wholeText(row.outBytes), wholeText(total)};
    const std::string mb[] = {megabytesText(row.inBytes), megabytesText(row.outBytes),
                              megabytesText(total)};
    if (byDay) {
      printCsvRecord(
          out, {row.day, labels.of(row.host), whole[0], whole[1], whole[2], mb[0], mb[1], mb[2]});
    } else {
      printCsvRecord(out, {labels.of(row.host), whole[0], whole[1], whole[2], mb[0], mb[1], mb[2]});
    }
  }
  flushOutput(out);
}

void printUsageJson(std::FILE* out, const UsageExport& report) {
  const bool byDay = report.dayRows != nullptr;
  // Host labels as the console shows them: no markup.
  HostLabels labels(report.displayFlags, false);
  JsonObject document = JsonObject::object();
  document["range"] = {{"start", report.range.start.isoText()},
                       {"end", report.range.end.isoText()}};
  JsonObject rows = JsonObject::array();
  for (const UsageRow& row : byDay ? *report.dayRows : report.hostTotals) {
    rows.push_back(rowObject(row, labels));
  }
  document["rows"] = std::move(rows);

  Bytes allIn = 0;
  Bytes allOut = 0;
  for (const UsageRow& host : report.hostTotals) {
    allIn += host.inBytes;
    allOut += host.outBytes;
  }
  JsonObject totals = JsonObject::object();
  addAmounts(totals, allIn, allOut);
  if (byDay) {
    JsonObject days = JsonObject::array();
    for (const DayGroup& day : groupByDay(*report.dayRows)) {
      JsonObject object = {{"date", day.day}};
      addAmounts(object, day.inBytes, day.outBytes);
      days.push_back(std::move(object));
    }
    totals["days"] = std::move(days);
    JsonObject hosts = JsonObject::array();
    for (const UsageRow& host : report.hostTotals) {
      hosts.push_back(rowObject(host, labels));
    }
    totals["hosts"] = std::move(hosts);
  }
  document["totals"] = std::move(totals);
  printJson(out, document);
  flushOutput(out);
}
