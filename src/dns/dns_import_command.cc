#include "dns/dns_import_command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "database/schema.h"
#include "dns/dns_log_file.h"
#include "dns/dns_usage.h"
#include "platform/directory.h"
#include "platform/text.h"

namespace {

// A list as the import's matchers take it: items in fixed buffers of itemSize bytes, cut to fit.
class ItemList {
 public:
  ItemList(const std::vector<std::string>& items, std::size_t itemSize)
      : storage_(items.size() * itemSize) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      char* item = storage_.data() + i * itemSize;
      copyText(std::span<char>(item, itemSize), items[i]);
      pointers_.push_back(item);
    }
  }
  char** items() { return pointers_.empty() ? nullptr : pointers_.data(); }
  int count() const { return static_cast<int>(pointers_.size()); }

 private:
  std::vector<char> storage_;
  std::vector<char*> pointers_;
};

// The file, its tables made where missing, before the first query is recorded; false after the
// line that says why not.
bool prepareDatabase(const std::string& path) {
  std::optional<Database> db = Database::open(path.c_str());
  if (!db) {
    return false;
  }
  std::string error;
  if (!ensureSchema(*db, &error)) {
    std::printf("SQL error: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

DnsImportOutcome mainInsertDnsQueries(const DnsImportRequest& request) {
  ItemList ignoreHosts(request.ignoreHosts, MAX_DNS_HOST_LENGTH);
  ItemList ignoreWebsites(request.ignoreWebsites, MAX_WEBSITE_LENGTH);
  ItemList combineWebsites(request.combineWebsites, MAX_WEBSITE_LENGTH);
  const DnsImportLists lists{ignoreHosts.items(),     ignoreHosts.count(),
                             ignoreWebsites.items(),  ignoreWebsites.count(),
                             combineWebsites.items(), combineWebsites.count()};
  DnsImportOutcome outcome;
  bool prepared = false;
  for (const std::string& name : request.logFiles) {
    // No database file is made for logs that cannot even be opened.
    if (!prepared && isReadable(name, PathKind::kFile)) {
      if (!prepareDatabase(request.database)) {
        outcome.stored = false;
        return outcome;
      }
      prepared = true;
    }
    switch (importDnsLogFile(name.c_str(), request.database.c_str(), lists)) {
      case LogFileImport::kImported:
        break;
      case LogFileImport::kUnreadable:
        // An unreadable or damaged file does not stop the others.
        outcome.logsRead = false;
        break;
      case LogFileImport::kDatabaseFailed:
        outcome.stored = false;
        return outcome;
    }
  }
  return outcome;
}
