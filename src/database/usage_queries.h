#pragma once

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"

struct ipt_select_cbd {
  data_t* pBandwidthUsage;
  int iRowNumber;
};

int callbackSELECT(void* context, int columnCount, char** values, char** names);
int callbackSELECTRange(void* context, int columnCount, char** values, char** names);

// What the summarise needs to know before it may delete anything.
struct SelectOutcome {
  bool querySucceeded = false;
  bool everyRowPlaced = true;  // no day index outside 0..90, no host without a slot
};

// Fills the table from bandwidthusage over the range (types 3 and 4: one total per host; type 5:
// one total per host and day). Opens its own connection unless db is given.
SelectOutcome mainSelectStatsByCriteria(const char* pDB, const char* szLogFileFilterStart,
                                        const char* szLogFileFilterEnd,
                                        HostTable& tBandwidthUsage, int iGenerateType,
                                        const char* customSortOrder, const char* customFilter,
                                        Database* db = nullptr);
