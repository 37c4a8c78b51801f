#pragma once

#include "dates/date_range.h"

// "Using filter date-range [start] - [end]" on the message stream.
void printDateRange(const DateRange& range);

// Prints a progress line on the message stream and flushes it ahead of whatever the worker
// writes.
void announce(const char* line);
