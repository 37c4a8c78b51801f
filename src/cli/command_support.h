#pragma once

#include <memory>

#include "accounting/usage_table.h"
#include "dates/date_range.h"

// The two host tables a run owns: the working amounts and the first-seen counters. Each is about
// 290 KB, so they live on the heap for the whole run.
struct HostTables {
  HostTable usage;
  HostTable initial;
};

// Both tables allocated once and cleared with resetList.
std::unique_ptr<HostTables> makeHostTables();

// "Using filter date-range [start] - [end]" on the message stream.
void printDateRange(const DateRange& range);

// Prints a progress line on the message stream and flushes it ahead of whatever the worker
// writes.
void announce(const char* line);
