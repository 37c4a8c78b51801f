/*
 * Writes a report's figures as CSV or JSON for other programs. Whether dayRows is set decides if
 * the records are per day and host or per host; whether devices is set decides if a line is named
 * by host or by mac and name. Both writers make plain-text labels, leave the quoting to the CSV
 * and JSON helpers and flush at the end. Amounts are exact byte counts, and the CSV adds rounded
 * megabytes.
 */
#include "reports/usage_export.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/console.h"
#include "reports/amount_text.h"
#include "reports/csv_record.h"
#include "reports/json_output.h"
#include "reports/line_labels.h"

namespace {

std::string wholeText(Bytes bytes) {
  return std::to_string(bytes);
}

// Two decimals, rounded: one and a half times kBytesPerMegabyte gives "1.50", and a few bytes give
// "0.00", so small amounts show only in the byte columns.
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

// A row's line: its host, or by device its hardware address and name.
void addLine(JsonObject& object, const UsageRow& row, LineLabels& labels) {
  if (labels.byDevice()) {
    object["mac"] = row.mac;
    object["name"] = labels.nameOf(row);
  } else {
    object["host"] = labels.of(row);
  }
}

JsonObject rowObject(const UsageRow& row, LineLabels& labels) {
  JsonObject object = JsonObject::object();
  // A row without a day gets no date key at all, rather than an empty one; so one function serves
  // both day rows and host totals.
  if (!row.day.empty()) {
    object["date"] = row.day;
  }
  addLine(object, row, labels);
  addAmounts(object, row.inBytes, row.outBytes);
  return object;
}

}  // namespace

void printUsageCsv(std::FILE* out, const UsageExport& report) {
  const bool byDay = report.dayRows != nullptr;
  const std::vector<UsageRow>& rows = byDay ? *report.dayRows : report.hostTotals;
  // Labels as the console shows them: no markup.
  LineLabels labels(report.displayFlags, false, report.devices);
  const std::initializer_list<std::string_view> amounts = {"in_bytes", "out_bytes", "total_bytes",
                                                           "in_mb",    "out_mb",    "total_mb"};
  std::string header = byDay ? "date," : "";
  header += labels.byDevice() ? "mac,name," : "host,";
  for (const std::string_view name : amounts) {
    // The last name ends the record instead of adding a comma, so total_mb must stay last in the
    // list.
    header.append(name).append(name == "total_mb" ? "\r\n" : ",");
  }
  // Written before the loop, so a report without rows still yields its header.
  std::fputs(header.c_str(), out);
  for (const UsageRow& row : rows) {
    const Bytes total = row.inBytes + row.outBytes;
    const std::string whole[] = {wholeText(row.inBytes), wholeText(row.outBytes), wholeText(total)};
    const std::string mb[] = {megabytesText(row.inBytes), megabytesText(row.outBytes),
                              megabytesText(total)};
    if (labels.byDevice()) {
      const std::string& mac = row.mac;
      const std::string name = labels.nameOf(row);
      // The column order here must match the header built above: date if by day, then mac and
      // name, then the six amounts.
      if (byDay) {
        printCsvRecord(out,
                       {row.day, mac, name, whole[0], whole[1], whole[2], mb[0], mb[1], mb[2]});
      } else {
        printCsvRecord(out, {mac, name, whole[0], whole[1], whole[2], mb[0], mb[1], mb[2]});
      }
    } else if (byDay) {
      printCsvRecord(out,
                     {row.day, labels.of(row), whole[0], whole[1], whole[2], mb[0], mb[1], mb[2]});
    } else {
      printCsvRecord(out, {labels.of(row), whole[0], whole[1], whole[2], mb[0], mb[1], mb[2]});
    }
  }
  flushOutput(out);
}

void printUsageJson(std::FILE* out, const UsageExport& report) {
  const bool byDay = report.dayRows != nullptr;
  // Labels as the console shows them: no markup.
  LineLabels labels(report.displayFlags, false, report.devices);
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
  // The grand total is summed from the host totals even by day, so hostTotals must cover the same
  // range as dayRows for the two to agree.
  for (const UsageRow& host : report.hostTotals) {
    allIn += host.inBytes;
    allOut += host.outBytes;
  }
  JsonObject totals = JsonObject::object();
  addAmounts(totals, allIn, allOut);
  // Without day rows these lists are left out: the host totals are already the document's rows.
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
    totals[labels.byDevice() ? "devices" : "hosts"] = std::move(hosts);
  }
  document["totals"] = std::move(totals);
  printJson(out, document);
  flushOutput(out);
}
