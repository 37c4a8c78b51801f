#include "dns/dns_log_file.h"

#include <cstdio>
#include <string>

LogFileImport importDnsLogFile(const char* path, const char* pDB, const DnsImportLists& lists) {
  std::printf("Processing file [%s]\n", path);
  std::string error;
  const auto log = LogReader::open(path, &error);
  if (!log) {
    std::fflush(stdout);
    std::fprintf(stderr, "Couldn't read the DNS log file [%s]: %s\n", path, error.c_str());
    return LogFileImport::kUnreadable;
  }
  std::printf("file opened [%s]\n", path);
  const DnsImportCounts counts = importDnsLog(*log, pDB, lists);
  if (!counts.stored) {
    return LogFileImport::kDatabaseFailed;
  }
  std::fflush(stdout);
  if (!log->failure().empty()) {
    std::fprintf(stderr,
                 "Couldn't read the DNS log file [%s] past line %ld: %s; the lines before it "
                 "were imported\n",
                 path, counts.lines, log->failure().c_str());
    return LogFileImport::kUnreadable;
  }
  if (counts.lines > 0 && counts.queries == 0) {
    // Most often the log is in a form not read here, or the DNS server does not log queries.
    std::fprintf(stderr,
                 "No DNS query line in a known log form in [%s] (%ld lines read): see LOG LINE "
                 "FORMS in the manual\n",
                 path, counts.lines);
  }
  return LogFileImport::kImported;
}
