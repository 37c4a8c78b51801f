#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/sqlite_handle.h"
#include "platform/text.h"
#include "support/sqlite_files.h"
#include "support/temp_dir.h"

// A fresh folder with a database file made from the shipped schema, and small helpers to put
// rows in and read them back without going through the code under test.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ + "/usage.db";
    execOn(path_, schemaText());
  }

  static std::string schemaText() { return sqlite_files::schemaText(); }

  // Runs sql on its own connection; fails the test on an error.
  static void execOn(const std::string& file, const std::string& sql) {
    const std::string error = sqlite_files::exec(file, sql);
    EXPECT_EQ(error, "") << " in " << sql;
  }
  void exec(const std::string& sql) const { execOn(path_, sql); }

  // Every result row as its columns joined with '|', NULL written as "NULL".
  std::vector<std::string> select(const std::string& sql) const {
    std::string error;
    auto rows = sqlite_files::select(path_, sql, &error);
    EXPECT_EQ(error, "") << " in " << sql;
    return rows;
  }
  std::string value(const std::string& sql) const {
    const auto all = select(sql);
    return all.empty() ? "" : all.front();
  }
  int count(const std::string& where = "1") const {
    return std::stoi(value("SELECT COUNT(*) FROM bandwidthusage WHERE " + where + ";"));
  }

  // A connection to the file under test; the test fails where it cannot be opened (the reason is
  // on the failure stream).
  Database openDatabase(OpenMode mode = OpenMode::kCreateForWriting) const {
    std::optional<Database> db = Database::open(path_.c_str(), mode);
    if (!db) {
      throw std::runtime_error("cannot open " + path_);
    }
    return std::move(*db);
  }

  void insertRow(const std::string& stamp, const std::string& host, double in, double out) const {
    exec("INSERT INTO bandwidthusage VALUES ('" + stamp + "','" + host + "'," + std::to_string(in) +
         "," + std::to_string(out) + ",'');");
  }

  TempDir temp_{"db"};
  std::string dir_ = temp_.path();
  std::string path_;
};
