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

// A database file made from the shipped schema in a temporary folder of its own, removed with
// the object, and a plain connection of the test's own for setting up and reading rows.
class SchemaDatabase {
 public:
  SchemaDatabase() {
    char folder[] = "/tmp/vellumtap-dns-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      throw std::runtime_error("mkdtemp");
    }
    folder_ = folder;
    path_ = folder_ + "/usage.db";
    std::ifstream schema(VELLUMTAP_SOURCE_DIR "/schema/vellumtap.sql");
    std::stringstream text;
    text << schema.rdbuf();
    if (text.str().empty()) {
      throw std::runtime_error("schema/vellumtap.sql is missing or empty");
    }
    exec(text.str());
  }
  ~SchemaDatabase() {
    std::string command = "rm -rf '" + folder_ + "'";
    if (std::system(command.c_str()) != 0) {
      std::perror("rm");
    }
  }
  SchemaDatabase(const SchemaDatabase&) = delete;
  SchemaDatabase& operator=(const SchemaDatabase&) = delete;

  const char* path() const { return path_.c_str(); }

  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
      throw std::runtime_error(message);
    }
  }

  // Every row of the query, columns joined with '|'.
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    std::vector<std::string> result;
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
        &result, nullptr);
    sqlite3_close(db);
    return result;
  }

  // The whole table in a fixed order.
  std::vector<std::string> dnsRows() {
    return rows(
        "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY host, website,"
        " datestamp;");
  }

 private:
  std::string folder_;
  std::string path_;
};
