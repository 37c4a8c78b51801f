// Stand-ins for the workers that the command line dispatches to, linked in their place so that
// the dispatch target never opens a database, runs a command or touches a firewall. Each checks
// what the front end hands it: texts within their 1024-byte buffers, date filters that every
// reader can read, and the lists and commands read the way the real workers read them.

#include <cstring>

#include "accounting/archive.h"
#include "cli/command_types.h"
#include "cli/parameters.h"
#include "database/bandwidth_writer.h"
#include "database/live_capture.h"
#include "database/maintenance.h"
#include "database/usage_queries.h"
#include "dns/dns_report.h"
#include "dns/dns_usage.h"
#include "fuzz_support.h"
#include "reports/bandwidth_report.h"
#include "router/static_dhcp.h"

namespace {

// The null check comes first because strnlen would read through the pointer. The scan stops at the
// buffer size, so a text without its terminator is reported instead of being read past its end:
// 1023 characters pass, 1024 do not.
void checkText(const char* text, const char* what) {
  fuzz::check(text != nullptr, what);
  fuzz::check(strnlen(text, kParameterBufferSize) < kParameterBufferSize, what);
}

// Every reader of a filter takes at least YYYYMMDD from it.
void checkFilter(const char* filter) {
  // Bounds the text first, so that the strlen below is sure to find a terminator. Only the length
  // is tested after that: "20101126" passes with exactly 8 characters, and what the characters are
  // is not looked at.
  checkText(filter, "date filter past its buffer");
  fuzz::check(std::strlen(filter) >= 8, "date filter shorter than a date reached a worker", filter);
}

// Shared by both purge workers. Dates are plain YYYYMMDD numbers, so comparing them as integers is
// comparing them in time; with the clock pinned to 26 November 2010, an end of 20101125 passes and
// 20101126 fails.
void checkPurgeRange(DateValue startDate, DateValue endDate) {
  fuzz::check(startDate == 19700101, "purge not from 1970-01-01");
  fuzz::check(endDate < 20101126, "purge end not before today");
  // An impossible day such as 20101131 has no calendar date to convert to, so it cannot come back
  // from the round trip as the same number.
  fuzz::check(toDateValue(fromDateValue(endDate)) == endDate, "purge end no calendar day");
}

// Takes one list through its whole life: parse, check, release. An empty list must be a null
// array, and itemSize counts the terminator, so a size of 1024 allows 1023 characters. The
// fallback is passed straight on to the parser; only the DNS log file list gives one other than
// -1.
void readListLikeTheImport(const char* flag, int argc, char** argv, int itemSize,
                           int fallback = -1) {
  char** items = nullptr;
  const int count = CheckForParameterAs2DString(flag, argc, argv, &items, ',', itemSize, fallback);
  fuzz::check((count == 0) == (items == nullptr), "item count and array disagree");
  for (int i = 0; i < count; ++i) {
    fuzz::check(std::strlen(items[i]) < static_cast<std::size_t>(itemSize), "item past buffer");
  }
  // Takes the address of the array pointer because the release must also reset it to null, which
  // the next check relies on.
  CleanupMemoryFor2DString(&items, count);
  fuzz::check(items == nullptr, "list not released");
}

}  // namespace

// Receives the raw arguments instead of parsed values, so the parsing itself is what gets
// exercised here. The results are dropped once the lists have been checked.
int mainInsertDnsQueries(int argc, char** argv) {
  char szDB[kParameterBufferSize];
  CheckForParameter(APP_FLAG_DB, argc, argv, szDB, 2);
  readListLikeTheImport(APP_FLAG_DNSLOGFILE, argc, argv, 1024, 3);
  readListLikeTheImport(APP_FLAG_DNSIGNOREHOSTLIST, argc, argv, MAX_IPADDRESS_LENGTH);
  readListLikeTheImport(APP_FLAG_DNSIGNOREWEBSITELIST, argc, argv, MAX_WEBSITE_LENGTH);
  readListLikeTheImport(APP_FLAG_DNSCOMBINEWEBSITELIST, argc, argv, MAX_WEBSITE_LENGTH);
  return 0;
}

int deleteDnsStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate) {
  checkText(pDB, "database name past its buffer");
  checkPurgeRange(startDate, endDate);
  return 0;
}

// Both filters are required, while the sort and filter fragments may be null and are checked only
// when given. The unnamed time argument is ignored.
void mainSelectDnsStatsByCriteria(const char* pDB, const char* szLogFileFilterStart,
                                  const char* szLogFileFilterEnd, int iGenerateType,
                                  const ipt_display_flags* pDisplayFlags, std::time_t,
                                  const char* customSortOrder, const char* customFilter) {
  checkText(pDB, "database name past its buffer");
  checkFilter(szLogFileFilterStart);
  checkFilter(szLogFileFilterEnd);
  fuzz::check(iGenerateType == 9 || iGenerateType == 10, "DNS report of another type");
  fuzz::check(pDisplayFlags != nullptr, "no display flags");
  if (customSortOrder != nullptr) {
    checkText(customSortOrder, "sort fragment past its buffer");
  }
  if (customFilter != nullptr) {
    checkText(customFilter, "filter fragment past its buffer");
  }
}

int AutoSetupBandwidthMonitoring(HostTable& tBandwidthUsage, const char* pIPTableName) {
  checkText(pIPTableName, "chain name past its buffer");
  // Looking at the first slot is enough, because hosts fill the table from the front without gaps:
  // if slot 0 is free, so are the rest.
  fuzz::check(tBandwidthUsage[0].ip[0] == '\0', "host table not cleared");
  return 0;
}

int mainInsertLatestStats(int argc, char** argv) {
  // The unit is a global, not an argument, so the front end has to set it to bytes before it
  // dispatches here.
  fuzz::check(chBytesMeasurementUnitType == 'B', "live capture not in bytes");
  char szDB[kParameterBufferSize];
  char getCommand[kParameterBufferSize];
  char clearCommand[kParameterBufferSize];
  CheckForParameter(APP_FLAG_DB, argc, argv, szDB, 2);
  // The two commands are only copied into their buffers and never run.
  CheckForParameter(APP_FLAG_GET_STATS_CMD, argc, argv, getCommand, -1);
  CheckForParameter(APP_FLAG_CLEAR_STATS_CMD, argc, argv, clearCommand, -1);
  IsParameterEnabled(APP_FLAG_IMPORT_DAILY_ONLY, argc, argv);
  return 0;
}

int deleteStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate) {
  checkText(pDB, "database name past its buffer");
  checkPurgeRange(startDate, endDate);
  return 0;
}

void vacuumDB(const char* pDB) {
  checkText(pDB, "database name past its buffer");
}

// Summarising needs both ends of its range, so neither filter may be null. The two host tables are
// accepted but not looked at.
int compressDataIntoDailyStats(const char* szLogFileStartFilter, const char* szLogFileEndFilter,
                               const char* szDatabase, HostTable&, HostTable&, int iGenerateType) {
  checkFilter(szLogFileStartFilter);
  checkFilter(szLogFileEndFilter);
  checkText(szDatabase, "database name past its buffer");
  fuzz::check(iGenerateType == GENERATE_TYPE_SQLITE_DATACOMPRESS, "summarise of another type");
  return 0;
}

int ProcessLogFile(const char* szLogPath, const char* szLogFile, HostTable&, int iDirection, int,
                   const char* pDebugFilePath) {
  checkText(szLogPath, "listing path past its buffer");
  // Demands the full 14 characters, date and time together, as in 20101126120000; a date alone
  // would be refused. Only the length is compared.
  fuzz::check(std::strlen(szLogFile) == 14, "test listing stamp not YYYYMMDDhhmmss", szLogFile);
  // Narrower than the listing parser, which is also fuzzed with a direction of -1: a test listing
  // has to say which way its traffic goes.
  fuzz::check(iDirection == 0 || iDirection == 1, "test listing without a direction");
  if (pDebugFilePath != nullptr) {
    checkText(pDebugFilePath, "test listing name past its buffer");
  }
  return 0;
}

void ProcessTrafficByDirectionFlow(const char* szLogPath, const char* szLogFilePrefix, int,
                                   const char* szLogFileFilterStart, const char* szLogFileFilterEnd,
                                   HostTable&, HostTable&) {
  checkText(szLogPath, "listing path past its buffer");
  // checkText accepts an empty string, so the path needs this extra test here.
  fuzz::check(szLogPath[0] != '\0', "empty listing path");
  checkText(szLogFilePrefix, "prefix past its buffer");
  checkFilter(szLogFileFilterStart);
  checkFilter(szLogFileFilterEnd);
}

// Reports 0 imported rows whatever the tables hold.
int importLogfileDataIntoSqlite(const char* pDB, const HostTable&, const HostTable&) {
  checkText(pDB, "import database name past its buffer");
  return 0;
}

// Either title may be null, but one that is given must meet the same rule as a date filter, at
// least 8 characters.
void DisplayResults(int, const HostTable&, const HostTable&, std::time_t,
                    const char* pStartRangeTitle, const char* pEndRangeTitle,
                    const ipt_display_flags* pDisplayFlags, std::FILE*) {
  if (pStartRangeTitle != nullptr) {
    checkFilter(pStartRangeTitle);
  }
  if (pEndRangeTitle != nullptr) {
    checkFilter(pEndRangeTitle);
  }
  // Must stay ahead of the line below, which reads through the pointer; a failed check aborts, so
  // a null never gets that far.
  fuzz::check(pDisplayFlags != nullptr, "no display flags");
  // One flag implies the other: appending needs the additional host info switched on, while that
  // info without appending is fine.
  if (pDisplayFlags->bShowAdditionalHostInfoAppend != 0) {
    fuzz::check(pDisplayFlags->bShowAdditionalHostInfo != 0, "append without more host info");
  }
}

SelectOutcome mainSelectStatsByCriteria(const char* pDB, const char* szLogFileFilterStart,
                                        const char* szLogFileFilterEnd, HostTable&,
                                        int iGenerateType, const char* customSortOrder,
                                        const char* customFilter, Database*) {
  checkText(pDB, "database name past its buffer");
  checkFilter(szLogFileFilterStart);
  checkFilter(szLogFileFilterEnd);
  // Database reports arrive as type 3 or 4 and DNS reports as 9 or 10, so a mix-up in the dispatch
  // between the two workers is caught on either side.
  fuzz::check(iGenerateType == 3 || iGenerateType == 4, "database report of another type");
  if (customSortOrder != nullptr) {
    checkText(customSortOrder, "sort fragment past its buffer");
  }
  if (customFilter != nullptr) {
    checkText(customFilter, "filter fragment past its buffer");
  }
  // The outcome is the same for every input, so what the caller does next depends on the command
  // line alone.
  return {true, true};
}
