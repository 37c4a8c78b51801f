#pragma once

#include <optional>

#include "cli/parameters.h"
#include "dates/date_values.h"

// What a purge by age needs from the command line, read before the command's worker runs so that
// a refused value stops the run before anything is touched.
struct PurgeRequest {
  bool due = false;  // flags=purgeoldrecords= present with a value above 0
  int days = -1;
  char database[kParameterBufferSize] = "";
};

// Reads flags=purgeoldrecords= and, when a purge is due and readDatabase is set,
// flags=database= with the positional fallback argv[2].
PurgeRequest readPurgeRequest(int argc, char** argv, bool readDatabase);

struct PurgeRange {
  DateValue start;
  DateValue end;
};

// 1970-01-01 up to and including the local calendar day `days` days before today; nullopt when
// days is 0 or less, or when that day cannot be resolved (the keyword reports why).
std::optional<PurgeRange> purgeRangeForAge(int days);

using PurgeFunction = int (*)(const char* pDB, DateValue startDate, DateValue endDate);

// Announces the range ("calling <functionName> to PURGE ..."), deletes the rows of database with
// remove and prints how many went. Does nothing unless the request is due.
void purgeByAge(const PurgeRequest& request, const char* database, PurgeFunction remove,
                const char* functionName);
