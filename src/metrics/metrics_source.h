#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "database/sqlite_handle.h"
#include "metrics/exposition.h"

// Reads what the metrics show from one database, in one read transaction so that every figure
// comes from the same moment: the lifetime totals, the latest reading, per host of dnsusage the
// rows dated on the local day of now, and the devices: the hardware address of each address and
// the name of each device (none from a file without those tables). nullopt, with *error set, on
// failure.
std::optional<MetricsSnapshot> readMetricsSnapshot(Database& db, std::time_t now,
                                                   std::string* error);
