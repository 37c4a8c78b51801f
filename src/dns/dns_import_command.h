#pragma once

#include <string>
#include <vector>

// What one DNS log import needs; the lists are taken as the user wrote them.
struct DnsImportRequest {
  std::string database;
  std::vector<std::string> logFiles;
  std::vector<std::string> ignoreHosts;
  std::vector<std::string> ignoreWebsites;
  std::vector<std::string> combineWebsites;
};

// Command type 8: imports every log file of the request, in order (importDnsLogFile), making the
// database and its tables first when a log can be read. Returns 0, or 1 when a file could not be
// opened or read to its end; a database that cannot be opened or written ends the run with
// status 1.
int mainInsertDnsQueries(const DnsImportRequest& request);
