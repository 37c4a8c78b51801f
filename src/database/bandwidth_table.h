#pragma once

#include "database/sqlite_handle.h"

inline constexpr const char* BANDWIDTH_USAGE_TABLENAME = "bandwidthusage";

// Row callbacks of general use (sqlite3_exec shape). callback prints "name = value" lines and an
// empty line; stub_callback prints "In [stub_callback] \n" and flushes.
int callback(void* context, int columnCount, char** values, char** names);
int stub_callback(void* context, int columnCount, char** values, char** names);
