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

// How an import ended.
struct DnsImportOutcome {
  bool logsRead = true;  // every log file was opened and read to its end
  bool stored = true;    // false: the database could not be opened or written, and the import
                         // stopped there (each said on its line)
};

// Command type 8: imports every log file of the request, in order (importDnsLogFile), making the
// database and its tables first when a log can be read. A file that cannot be opened or read
// does not stop the others; a database failure stops the import.
DnsImportOutcome mainInsertDnsQueries(const DnsImportRequest& request);
