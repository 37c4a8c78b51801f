#pragma once

#include "dns/dns_import.h"

// Imports one log file of command type 8 into pDB: prints "Processing file [PATH]", opens the
// file (through zlib when its name ends in ".gz"), prints "file opened [PATH]" and imports its
// query lines (importDnsLog). Returns 0, or 1 after a line on standard error naming the file when
// it cannot be opened, or cannot be read to its end (a read error, damaged compressed data: the
// lines before the damage stay imported). A file that has lines but no query line in a known
// form is named in one line on standard error too, and still returns 0. Database failures end
// the run as importDnsLog says.
int importDnsLogFile(const char* path, const char* pDB, const DnsImportLists& lists);
