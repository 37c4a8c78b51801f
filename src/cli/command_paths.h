#pragma once

#include <ctime>

#include "cli/command_support.h"

// The command types that report on traffic or keep the bandwidth database: -1 (one test
// listing), 0 and 1 (saved listings), 3 and 4 (database report), 5 (summarise), 7 (shrink) and
// every unknown value (the saved-listings scan, no report). Returns the exit status.
int runCommonPath(int iGenerateType, int argc, char** argv, std::time_t tStartProcessing,
                  HostTables& tables);
