#pragma once

#include <string>

#include "database/sqlite_handle.h"

// The version of the tables this program writes, kept in the file as PRAGMA user_version. 0 is a
// file from before versions were kept (or a new one); each version above it is one change to
// existing tables, made by the program once (schema.cc lists them).
inline constexpr int kSchemaVersion = 1;

// Brings a file's tables to kSchemaVersion as one transaction: every change the file has not had
// yet, in order, then every table and index of the shipped schema (schema/vellumtap.sql, built
// in) that it lacks, the lifetime totals started from the sums of the bandwidthusage rows, and the
// version. A file already there costs a look at its version, its catalogue and its totals. False,
// with *error set, when the tables cannot be made or changed, or when the file is of a later
// version than this program knows (its tables may no longer take this program's rows).
bool ensureSchema(Database& db, std::string* error);

// An SQLite error text, with how to make the tables when it says one is missing.
std::string withSchemaHint(const std::string& error);
