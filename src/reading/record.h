#pragma once

#include <string>
#include <vector>

#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"
#include "reading/difference.h"

// Everything a reading stores, inside the caller's transaction and nowhere else: its rows in
// bandwidthusage, each stamped with the reading's moment ("YYYY-MM-DD hh:mm:ss", local time) and
// written as a reading's rows or, when daily, added to the host's row of the day (echo lines and
// counts as writeRows gives them), then its last counters (the forgotten sources' first). Anything
// more that a reading must store in the same transaction belongs here. The caller must not commit
// unless readingStored(outcome); rows counts the rows of bandwidthusage.
WriteOutcome recordReading(Database& db, const std::string& stamp, const Difference& reading,
                           bool daily);
bool readingStored(const WriteOutcome& outcome);
