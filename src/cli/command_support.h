#pragma once

#include <memory>

#include "accounting/usage_table.h"
#include "reports/bandwidth_report.h"

// The two host tables a run owns: the working amounts and the first-seen counters. Each is about
// 290 KB, so they live on the heap for the whole run.
struct HostTables {
  HostTable usage;
  HostTable initial;
};

// Both tables allocated once and cleared with resetList.
std::unique_ptr<HostTables> makeHostTables();

// The report switches; matching is by prefix, so flags=morehostinfo_append sets both
// bShowAdditionalHostInfo and bShowAdditionalHostInfoAppend.
ipt_display_flags readDisplayFlags(int argc, char** argv);

// Reads an optional SQL fragment (flags=filterby=, flags=sortby=) into buffer
// (kParameterBufferSize bytes): buffer when the flag is present, even empty, else null.
const char* readOptionalFragment(const char* flag, int argc, char** argv, char* buffer);

// Every reader of a date filter needs at least YYYYMMDD: a shorter filter prints one line naming
// flag and ends the run with status 1, before anything is opened.
void requireDateFilter(const char* filter, const char* flag);

// "Using filter date-range [start] - [end]".
void printDateRange(const char* start, const char* end);

// Prints a progress line and flushes it ahead of whatever the worker writes.
void announce(const char* line);
