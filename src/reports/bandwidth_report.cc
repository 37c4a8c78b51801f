#include "reports/bandwidth_report.h"

#include <string>

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "reports/host_label.h"

namespace {

constexpr const char* kHeadIndent = "            ";  // 12 spaces: head and host rows
constexpr const char* kTailIndent = "        ";      // 8 spaces: total row and tail
constexpr double kBytesPerMegabyte = 1048576.0;

// Every printed figure is in megabytes; a table filled from a live reading holds bytes.
double inMegabytes(double amount) {
  return chBytesMeasurementUnitType == 'B' ? amount / kBytesPerMegabyte : amount;
}

void printRule(std::FILE* out) {
  for (int i = 0; i < 101; ++i) {
    std::fputc('=', out);
  }
  std::fputc('\n', out);
}

void printTitle(std::FILE* out, ReportForm form, const char* start, const char* end,
                const char* generated) {
  if (form == ReportForm::kConsole) {
    printRule(out);
    if (start != nullptr && end != nullptr) {
      std::fprintf(out, "Bandwidth usage v%s from: %s to %s - last update: %s\n", APP_VERSION,
                   start, end, generated);
    } else {
      std::fprintf(out, "Bandwidth usage v%s from: %llu to %llu - last update: %s\n", APP_VERSION,
                   static_cast<unsigned long long>(start_date),
                   static_cast<unsigned long long>(end_date), generated);
    }
    return;
  }
  const char* i = kHeadIndent;
  std::fprintf(out, "%s<html>", i);
  std::fprintf(out, "%s<link rel='stylesheet' type='text/css' href='tomato.css'>", i);
  std::fprintf(out, "%s<link rel='stylesheet' type='text/css' href='red.css'>", i);
  std::fprintf(out, "%s<body>", i);
  // The range titles are the user's own command-line texts and go out as given.
  if (start != nullptr && end != nullptr) {
    std::fprintf(out, "%s<b>Bandwidth usage v%s from: %s to %s - last update: %s</b>", i,
                 APP_VERSION, start, end, generated);
  } else {
    std::fprintf(out, "%s<b>Bandwidth usage v%s from: %llu to %llu - last update: %s</b>", i,
                 APP_VERSION, static_cast<unsigned long long>(start_date),
                 static_cast<unsigned long long>(end_date), generated);
  }
  std::fprintf(out, "%s<table class=\"bwmg\" cellspacing=\"1\">", i);
  std::fprintf(out, "%s<tbody>", i);
  std::fprintf(out, "%s<tr class=\"header\">", i);
  std::fprintf(out, "%s<td class=\"rtitle\">Host</td>", i);
  std::fprintf(out, "%s<td class=\"dl\">Download</td>", i);
  std::fprintf(out, "%s<td class=\"ul\">Upload</td>", i);
  std::fprintf(out, "%s<td class=\"total\">Total</td>", i);
  std::fprintf(out, "%s</tr>", i);
}

void printHtmlRow(std::FILE* out, const char* indent, const char* rowClass, const char* title,
                  double in, double outgoing) {
  std::fprintf(out, "%s<tr class=\"%s\">", indent, rowClass);
  std::fprintf(out, "%s<td class=\"rtitle\">%s</td>", indent, title);
  std::fprintf(out, "%s<td class=\"dl\">%.2f MB</td>", indent, in);
  std::fprintf(out, "%s<td class=\"ul\">%.2f MB</td>", indent, outgoing);
  std::fprintf(out, "%s<td class=\"total\">%.2f MB</td>", indent, in + outgoing);
  std::fprintf(out, "%s</tr>", indent);
}

double sumOfDays(const double (&days)[MAX_RANGE]) {
  double sum = 0;
  for (const double day : days) {
    sum += day;
  }
  return sum;
}

// The initial table holds the counters as they stood when the range began; they are not traffic
// of the range. A first day below that reading means the counter was reset in between, and then
// all of the first day is new traffic.
void subtractInitialCounters(const data_t& host, const HostTable& initial, double& in,
                             double& out) {
  const int slot = findHostSlot(initial, host.ip);
  if (slot < 0) {
    return;
  }
  const data_t& start = initial[static_cast<std::size_t>(slot)];
  if (start.ip[0] == '\0') {
    return;
  }
  if (host.bytes_in[0] >= start.bytes_in[0]) {
    in -= start.bytes_in[0];
  }
  if (host.bytes_out[0] >= start.bytes_out[0]) {
    out -= start.bytes_out[0];
  }
}

}  // namespace

void DisplayResults(ReportForm form, const HostTable& tBandwidthUsage,
                    const HostTable& tBandwidthUsageInitValue, std::time_t tStartProcessing,
                    const char* pStartRangeTitle, const char* pEndRangeTitle,
                    const ipt_display_flags* pDisplayFlags, std::FILE* out) {
  if (form == ReportForm::kNone) {
    return;
  }
  char szPageGenerated[1024];
  const std::time_t now = currentTime();
  if (!formatLocalTime(now, "%Y-%m-%d %H:%M:%S", szPageGenerated, sizeof szPageGenerated)) {
    szPageGenerated[0] = '\0';
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "DisplayResults", static_cast<long long>(now));
  }
  printTitle(out, form, pStartRangeTitle, pEndRangeTitle, szPageGenerated);

  double master_bytes_in_total = 0;
  double master_bytes_out_total = 0;
  for (std::size_t slot = 0; slot < tBandwidthUsage.size(); ++slot) {
    const data_t& host = tBandwidthUsage[slot];
    if (host.ip[0] == '\0') {
      break;
    }
    double bytes_in_total = sumOfDays(host.bytes_in);
    double bytes_out_total = sumOfDays(host.bytes_out);
    subtractInitialCounters(host, tBandwidthUsageInitValue, bytes_in_total, bytes_out_total);
    master_bytes_in_total += bytes_in_total;
    master_bytes_out_total += bytes_out_total;

    const std::string szHostInfo =
        buildHostLabel(host.ip, pDisplayFlags, form == ReportForm::kHtml);
    const double in = inMegabytes(bytes_in_total);
    const double outgoing = inMegabytes(bytes_out_total);
    if (form == ReportForm::kConsole) {
      std::fprintf(
          out, "Totals for host [%s]\tIncoming [%.2f MB]\tOutgoing [%.2f MB]\tTotal [%.2f MB]\n",
          szHostInfo.c_str(), in, outgoing, in + outgoing);
    } else {
      printHtmlRow(out, kHeadIndent, slot % 2 == 0 ? "even" : "odd", szHostInfo.c_str(), in,
                   outgoing);
    }
  }

  const double elapsed = std::difftime(currentTime(), tStartProcessing);
  const double allIn = inMegabytes(master_bytes_in_total);
  const double allOut = inMegabytes(master_bytes_out_total);
  if (form == ReportForm::kConsole) {
    printRule(out);
    std::fprintf(
        out,
        "Totals for all hosts in filter\tIncoming [%.2f MB]\tOutgoing [%.2f MB]\tTotal [%.2f MB]\n",
        allIn, allOut, allIn + allOut);
    std::fprintf(out, "\nElapsed time to generate stats: %.2f\n", elapsed);
  } else {
    printHtmlRow(out, kTailIndent, "header", "Total", allIn, allOut);
    for (const char* piece : {"</tbody>", "</table>", "</body>", "</html>"}) {
      std::fprintf(out, "%s%s", kTailIndent, piece);
    }
    std::fputs(kTailIndent, out);
  }
  std::fflush(out);
}
