#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/sqlite_files.h"
#include "support/temp_dir.h"

// A database file made from the shipped schema in a temporary folder of its own, removed with
// the object, and a plain connection of the test's own for setting up and reading rows.
class SchemaDatabase {
 public:
  SchemaDatabase() : path_(folder_.path() + "/usage.db") {
    const std::string schema = sqlite_files::schemaText();
    if (schema.empty()) {
      throw std::runtime_error("schema/vellumtap.sql is missing or empty");
    }
    exec(schema);
  }
  SchemaDatabase(const SchemaDatabase&) = delete;
  SchemaDatabase& operator=(const SchemaDatabase&) = delete;

  const char* path() const { return path_.c_str(); }

  void exec(const std::string& sql) {
    const std::string error = sqlite_files::exec(path_, sql);
    if (!error.empty()) {
      throw std::runtime_error(error);
    }
  }

  // Every row of the query, columns joined with '|'.
  std::vector<std::string> rows(const std::string& sql) { return sqlite_files::select(path_, sql); }

  // The whole table in a fixed order.
  std::vector<std::string> dnsRows() {
    return rows(
        "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY host, website,"
        " datestamp;");
  }

 private:
  TempDir folder_{"dns"};
  std::string path_;
};
