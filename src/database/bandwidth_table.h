#pragma once

#include <optional>
#include <string>

#include "database/sqlite_handle.h"
#include "dates/date_values.h"

inline constexpr const char* BANDWIDTH_USAGE_TABLENAME = "bandwidthusage";

// Row callbacks of general use (sqlite3_exec shape). callback prints "name = value" lines and an
// empty line; stub_callback prints "In [stub_callback] \n" and flushes.
int callback(void* context, int columnCount, char** values, char** names);
int stub_callback(void* context, int columnCount, char** values, char** names);

// Whether any row is stamped with that local day; nullopt, with *error set, when the query fails.
std::optional<bool> rowsStoredOn(Database& db, DateValue day, std::string* error);
