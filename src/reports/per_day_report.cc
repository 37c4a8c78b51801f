/*
 * Prints the report by day as console text or as an HTML table, between an opening and the host
 * totals. The day rows are first split into groups, each a start and a count into the same row
 * vector, so the rows must stay unchanged while the groups are in use. One set of labels, made for
 * the chosen form, serves all the day lines. Each group gives its rows in order and then its own
 * total, taken from the group and not summed again here.
 */
#include "reports/per_day_report.h"

#include <string>

#include "reports/amount_text.h"
#include "reports/line_labels.h"
#include "reports/usage_chart.h"

namespace {

constexpr const char* kIndent = "            ";  // as the rows of the totals table

void printConsoleDay(std::FILE* out, const std::vector<UsageRow>& rows, const DayGroup& day,
                     LineLabels& labels, AmountUnits units) {
  // The group covers rows first up to but not including first + count: first 3 and count 2 print
  // rows 3 and 4.
  for (std::size_t i = day.first; i < day.first + day.count; ++i) {
    const UsageRow& row = rows[i];
    std::fprintf(out, "Day [%s]\t%s [%s]\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n",
                 day.day.c_str(), labels.capitalNoun(), labels.of(row).c_str(),
                 amountText(row.inBytes, units).c_str(), amountText(row.outBytes, units).c_str(),
                 amountText(row.inBytes + row.outBytes, units).c_str());
  }
  std::fprintf(out, "Totals for day [%s]\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n",
               day.day.c_str(), amountText(day.inBytes, units).c_str(),
               amountText(day.outBytes, units).c_str(),
               amountText(day.inBytes + day.outBytes, units).c_str());
  printRule(out, '-');
}

// The title is written as it stands, so callers must pass text that is already escaped; the day is
// escaped here. No line end is written between cells or rows.
void printHtmlRow(std::FILE* out, const char* rowClass, const std::string& day,
                  const std::string& title, Bytes in, Bytes outgoing, AmountUnits units) {
  const char* i = kIndent;
  std::fprintf(out, "%s<tr class=\"%s\">", i, rowClass);
  std::fprintf(out, "%s<td class=\"vt-date\">%s</td>", i, htmlEscape(day).c_str());
  std::fprintf(out, "%s<td class=\"rtitle\">%s</td>", i, title.c_str());
  std::fprintf(out, "%s<td class=\"dl\">%s</td>", i, amountText(in, units).c_str());
  std::fprintf(out, "%s<td class=\"ul\">%s</td>", i, amountText(outgoing, units).c_str());
  std::fprintf(out, "%s<td class=\"total\">%s</td>", i, amountText(in + outgoing, units).c_str());
  std::fprintf(out, "%s</tr>", i);
}

void printHtmlDays(std::FILE* out, const std::vector<UsageRow>& rows,
                   const std::vector<DayGroup>& days, LineLabels& labels, AmountUnits units) {
  const char* i = kIndent;
  std::fprintf(out, "%s<table class=\"bwmg vt-perday\" cellspacing=\"1\">", i);
  std::fprintf(out, "%s<tbody>", i);
  std::fprintf(out, "%s<tr class=\"header\">", i);
  std::fprintf(out, "%s<td class=\"vt-date\">Day</td>", i);
  std::fprintf(out, "%s<td class=\"rtitle\">%s</td>", i, labels.capitalNoun());
  for (const char* cell : {"<td class=\"dl\">Download</td>", "<td class=\"ul\">Upload</td>",
                           "<td class=\"total\">Total</td>", "</tr>"}) {
    std::fprintf(out, "%s%s", i, cell);
  }
  for (const DayGroup& day : days) {
    // The stripes start again under each day's total, so every day reads alike.
    for (std::size_t n = 0; n < day.count; ++n) {
      const UsageRow& row = rows[day.first + n];
      printHtmlRow(out, n % 2 == 0 ? "even" : "odd", day.day, labels.of(row), row.inBytes,
                   row.outBytes, units);
    }
    printHtmlRow(out, "header vt-daytotal", day.day, "Total", day.inBytes, day.outBytes, units);
  }
  std::fprintf(out, "%s</tbody>%s</table>", i, i);
}

}  // namespace

void DisplayResultsPerDay(ReportForm form, const std::vector<UsageRow>& dayRows,
                          const std::vector<UsageRow>& hostTotals, std::time_t started,
                          const ReportTitles& titles, const PerDayLook& look, std::FILE* out) {
  // Returns before the opening, so nothing at all reaches out for this form.
  if (form == ReportForm::kNone) {
    return;
  }
  const std::string generated = reportGeneratedText();
  printReportOpening(out, form, titles, generated);
  const bool html = form == ReportForm::kHtml;
  // The html flag makes the labels come back escaped, which printHtmlRow relies on for its title;
  // the console gets them plain.
  LineLabels labels(look.displayFlags, html, look.devices);
  const std::vector<DayGroup> days = groupByDay(dayRows);
  if (html) {
    if (look.chart) {
      // The chart gets the same groups as the table, so its bars and the day totals rest on the
      // same figures. It builds labels of its own, because these are already escaped and it
      // escapes what it prints.
      printUsageChart(out, dayRows, days, look.displayFlags, look.units, look.devices);
    }
    printHtmlDays(out, dayRows, days, labels, look.units);
  } else {
    for (const DayGroup& day : days) {
      printConsoleDay(out, dayRows, day, labels, look.units);
    }
  }
  printHostTotals(out, form, hostTotals, started, look.displayFlags, look.units, look.devices);
}
