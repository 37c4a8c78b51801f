#include <cstdio>

#include "cli/parameters.h"
#include "dns/dns_log_file.h"
#include "dns/dns_usage.h"
#include "platform/exit.h"

namespace {

// A list read from the command line, released however the command ends (a fatal database error
// ends it by exception).
class ParameterList {
 public:
  ParameterList(const char* flag, int argc, char** argv, int itemSize, int fallbackIndex) {
    count_ = CheckForParameterAs2DString(flag, argc, argv, &items_, ',', itemSize, fallbackIndex);
  }
  ~ParameterList() { CleanupMemoryFor2DString(&items_, count_); }
  ParameterList(const ParameterList&) = delete;
  ParameterList& operator=(const ParameterList&) = delete;

  char** items() const { return items_; }
  int count() const { return items_ ? count_ : 0; }

 private:
  char** items_ = nullptr;
  int count_ = 0;
};

}  // namespace

int mainInsertDnsQueries(int argc, char** argv) {
  if (argc <= 2) {
    std::printf("Usage: %s %d DATABASE LOGFILE\n", argc > 0 && argv[0] ? argv[0] : "", 8);
    endProcess(1);
  }
  char szDB[kParameterBufferSize];
  CheckForParameter(APP_FLAG_DB, argc, argv, szDB, 2);

  // Declared in release order reversed: destroyed last-declared first, the lists go in the
  // order log files, ignore hosts, ignore websites, combine websites.
  ParameterList combineWebsites(APP_FLAG_DNSCOMBINEWEBSITELIST, argc, argv, MAX_WEBSITE_LENGTH, -1);
  ParameterList ignoreWebsites(APP_FLAG_DNSIGNOREWEBSITELIST, argc, argv, MAX_WEBSITE_LENGTH, -1);
  ParameterList ignoreHosts(APP_FLAG_DNSIGNOREHOSTLIST, argc, argv, MAX_DNS_HOST_LENGTH, -1);
  ParameterList logFiles(APP_FLAG_DNSLOGFILE, argc, argv, static_cast<int>(kParameterBufferSize),
                         3);

  const DnsImportLists lists{ignoreHosts.items(),     ignoreHosts.count(),
                             ignoreWebsites.items(),  ignoreWebsites.count(),
                             combineWebsites.items(), combineWebsites.count()};
  // An unreadable or damaged file does not stop the others; it makes the status 1 at the end.
  int status = 0;
  for (int i = 0; i < logFiles.count(); ++i) {
    const char* name = logFiles.items()[i] ? logFiles.items()[i] : "";
    if (importDnsLogFile(name, szDB, lists) != 0) {
      status = 1;
    }
  }
  return status;
}
