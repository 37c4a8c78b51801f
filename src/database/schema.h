#pragma once

#include <string>

#include "database/sqlite_handle.h"

// Creates every table and index of the shipped schema (schema/vellumtap.sql, built in) that the
// file lacks, and starts empty lifetime totals from the sums of the bandwidthusage rows, as one
// transaction. A complete file costs one look at its catalogue and one at the totals. False,
// with *error set, when the tables cannot be made.
bool ensureSchema(Database& db, std::string* error);

// An SQLite error text, with how to make the tables when it says one is missing.
std::string withSchemaHint(const std::string& error);
