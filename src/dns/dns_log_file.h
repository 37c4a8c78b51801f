#pragma once

#include "dns/dns_import.h"

// How the import of one log file ended.
enum class LogFileImport {
  kImported,        // read to its end and stored
  kUnreadable,      // could not be opened, or read to its end (the lines before stay imported)
  kDatabaseFailed,  // the database could not be opened or written: the import stopped
};

// Imports one log file of command type 8 into pDB: prints "Processing file [PATH]", opens the
// file (through zlib when its name ends in ".gz"), prints "file opened [PATH]" and imports its
// query lines (importDnsLog). A file that cannot be opened, or read to its end (a read error,
// damaged compressed data), is named on standard error. A file that has lines but no query line
// in a known form is named in one line on standard error too, and is still kImported. Database
// failures are said as importDnsLog says.
LogFileImport importDnsLogFile(const char* path, const char* pDB, const DnsImportLists& lists);
