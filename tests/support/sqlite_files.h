#pragma once

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Plain SQLite access for tests: set up and read back rows on a connection of the test's own,
// never through the code under test.
namespace sqlite_files {

// The shipped schema's text (empty when the file is missing).
inline std::string schemaText() {
  std::ifstream in(std::string(VELLUMTAP_SOURCE_DIR) + "/schema/vellumtap.sql");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs sql on its own connection to file; the error text, empty on success.
inline std::string exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = rc == SQLITE_OK ? "" : (error ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
  sqlite3_close(db);
  return message;
}

// Every result row as its columns joined with '|', NULL written as "NULL"; *error (when given)
// receives the error text, empty on success.
inline std::vector<std::string> select(const std::string& file, const std::string& sql,
                                       std::string* error = nullptr) {
  std::vector<std::string> result;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  char* message = nullptr;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i) {
          row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        }
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      },
      &result, &message);
  if (error != nullptr) {
    *error = message ? message : "";
  }
  sqlite3_free(message);
  sqlite3_close(db);
  return result;
}

}  // namespace sqlite_files
