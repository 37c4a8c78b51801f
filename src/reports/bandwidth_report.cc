/*
 * Writes a bandwidth report to a stream, as console text or as one HTML page: an opening with the
 * title, a row per host, and a grand total summed while the rows go out. DisplayResults runs these
 * steps in order. A report that calls the parts itself must keep that order, because the HTML tags
 * that printReportOpening leaves open are closed at the end of printHostTotals. Amounts are worded
 * by amountText and row names by LineLabels.
 */
#include "reports/bandwidth_report.h"

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "reports/amount_text.h"
#include "reports/line_labels.h"

namespace {

constexpr const char* kHeadIndent = "            ";  // 12 spaces: head and host rows
constexpr const char* kTailIndent = "        ";      // 8 spaces: total row and tail

// Leaves the table and its body open for the rows; printHostTotals closes both after the total
// row. No line ends are written, so only the indents separate the pieces of the page.
void printTotalsTableHead(std::FILE* out, const char* lines) {
  const char* i = kHeadIndent;
  std::fprintf(out, "%s<table class=\"bwmg\" cellspacing=\"1\">", i);
  std::fprintf(out, "%s<tbody>", i);
  std::fprintf(out, "%s<tr class=\"header\">", i);
  std::fprintf(out, "%s<td class=\"rtitle\">%s</td>", i, lines);
  std::fprintf(out, "%s<td class=\"dl\">Download</td>", i);
  std::fprintf(out, "%s<td class=\"ul\">Upload</td>", i);
  std::fprintf(out, "%s<td class=\"total\">Total</td>", i);
  std::fprintf(out, "%s</tr>", i);
}

// The title is put into the cell as given, so it must already be fit for HTML; host rows take
// theirs from a LineLabels that was told the form is HTML.
void printHtmlRow(std::FILE* out, const char* indent, const char* rowClass, const char* title,
                  Bytes in, Bytes outgoing, AmountUnits units) {
  std::fprintf(out, "%s<tr class=\"%s\">", indent, rowClass);
  std::fprintf(out, "%s<td class=\"rtitle\">%s</td>", indent, title);
  std::fprintf(out, "%s<td class=\"dl\">%s</td>", indent, amountText(in, units).c_str());
  std::fprintf(out, "%s<td class=\"ul\">%s</td>", indent, amountText(outgoing, units).c_str());
  std::fprintf(out, "%s<td class=\"total\">%s</td>", indent,
               amountText(in + outgoing, units).c_str());
  std::fprintf(out, "%s</tr>", indent);
}

// Finishes a line whose label the caller has already written, hence the leading tab and the line
// end.
void printConsoleAmounts(std::FILE* out, Bytes in, Bytes outgoing, AmountUnits units) {
  std::fprintf(out, "\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n", amountText(in, units).c_str(),
               amountText(outgoing, units).c_str(), amountText(in + outgoing, units).c_str());
}

}  // namespace

void printRule(std::FILE* out, char c) {
  for (int i = 0; i < 101; ++i) {
    std::fputc(c, out);
  }
  std::fputc('\n', out);
}

std::string reportGeneratedText() {
  char text[1024];
  const std::time_t now = currentTime();
  if (!formatLocalTime(now, "%Y-%m-%d %H:%M:%S", text, sizeof text)) {
    // Emptied so that the return below does not read a buffer the failed conversion may have left
    // unfilled; the report still goes out, with nothing after "last update:".
    text[0] = '\0';
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "DisplayResults", static_cast<long long>(now));
  }
  return text;
}

ReportTitles titlesOf(const DayWindow& window) {
  return {std::to_string(window.first), std::to_string(window.last)};
}

void printReportOpening(std::FILE* out, ReportForm form, const ReportTitles& titles,
                        const std::string& generated) {
  const char* start = titles.start.c_str();
  const char* end = titles.end.c_str();
  if (form == ReportForm::kConsole) {
    printRule(out, '=');
    std::fprintf(out, "Bandwidth usage v%s from: %s to %s - last update: %s\n", APP_VERSION, start,
                 end, generated.c_str());
    return;
  }
  const char* i = kHeadIndent;
  std::fprintf(out, "%s<html>", i);
  std::fprintf(out, "%s<link rel='stylesheet' type='text/css' href='tomato.css'>", i);
  std::fprintf(out, "%s<link rel='stylesheet' type='text/css' href='red.css'>", i);
  std::fprintf(out, "%s<body>", i);
  // The range titles are the user's own command-line texts and go out as given.
  std::fprintf(out, "%s<b>Bandwidth usage v%s from: %s to %s - last update: %s</b>", i, APP_VERSION,
               start, end, generated.c_str());
}

// With no hosts, the loop is skipped, but the head, a total of zero and the report's end are still
// printed.
void printHostTotals(std::FILE* out, ReportForm form, const std::vector<UsageRow>& hostTotals,
                     std::time_t started, const ipt_display_flags* displayFlags, AmountUnits units,
                     const DeviceNames* devices) {
  LineLabels labels(displayFlags, form == ReportForm::kHtml, devices);
  if (form == ReportForm::kHtml) {
    printTotalsTableHead(out, labels.capitalNoun());
  }
  // Summed in bytes, not from the printed figures, so the total can differ from the sum of the
  // rows shown: two hosts of 5243 bytes each print 0.01 MB, and their total of 10486 bytes also
  // prints 0.01 MB.
  Bytes allIn = 0;
  Bytes allOut = 0;
  for (std::size_t slot = 0; slot < hostTotals.size(); ++slot) {
    const UsageRow& host = hostTotals[slot];
    allIn += host.inBytes;
    allOut += host.outBytes;
    const std::string& label = labels.of(host);
    if (form == ReportForm::kConsole) {
      std::fprintf(out, "Totals for %s [%s]", labels.noun(), label.c_str());
      printConsoleAmounts(out, host.inBytes, host.outBytes, units);
    } else {
      // Slots count from 0, so the first row is "even" and the classes alternate from there.
      printHtmlRow(out, kHeadIndent, slot % 2 == 0 ? "even" : "odd", label.c_str(), host.inBytes,
                   host.outBytes, units);
    }
  }

  // Taken after the host rows, so the time spent on labels and row output is included; only the
  // console form prints it.
  const double elapsed = std::difftime(currentTime(), started);
  if (form == ReportForm::kConsole) {
    printRule(out, '=');
    std::fputs("Totals for all hosts in filter", out);
    printConsoleAmounts(out, allIn, allOut, units);
    std::fprintf(out, "\nElapsed time to generate stats: %.2f\n", elapsed);
  } else {
    printHtmlRow(out, kTailIndent, "header", "Total", allIn, allOut, units);
    // Innermost first: the table from printTotalsTableHead, then the page from printReportOpening.
    for (const char* piece : {"</tbody>", "</table>", "</body>", "</html>"}) {
      std::fprintf(out, "%s%s", kTailIndent, piece);
    }
    std::fputs(kTailIndent, out);
  }
  flushOutput(out);
}

void DisplayResults(ReportForm form, const std::vector<UsageRow>& hostTotals,
                    std::time_t tStartProcessing, const ReportTitles& titles,
                    const ipt_display_flags* pDisplayFlags, std::FILE* out, AmountUnits units,
                    const DeviceNames* devices) {
  // Returns before the clock is read or anything is written, so out stays untouched.
  if (form == ReportForm::kNone) {
    return;
  }
  const std::string generated = reportGeneratedText();
  printReportOpening(out, form, titles, generated);
  printHostTotals(out, form, hostTotals, tStartProcessing, pDisplayFlags, units, devices);
}
