#include "database/bandwidth_table.h"

#include <sqlite3.h>

#include <cstdio>

#include "platform/console.h"

int callback(void* /*context*/, int columnCount, char** values, char** names) {
  for (int i = 0; i < columnCount; ++i) {
    std::fprintf(messageStream(), "%s = %s\n", names[i], values[i] ? values[i] : "NULL");
  }
  std::fprintf(messageStream(), "\n");
  return 0;
}

int stub_callback(void* /*context*/, int /*columnCount*/, char** /*values*/, char** /*names*/) {
  std::fprintf(messageStream(), "In [%s] \n", "stub_callback");
  std::fflush(messageStream());
  return 0;
}

std::optional<bool> rowsStoredOn(Database& db, DateValue day, std::string* error) {
  char date[16];
  formatDate(fromDateValue(day), true, date, sizeof date);
  // The form of the day index, which answers without reading the rows.
  Statement any(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + BANDWIDTH_USAGE_TABLENAME +
                        " WHERE date(log_datetime) = ?1);");
  any.bindText(1, date);
  if (any.step() != SQLITE_ROW) {
    *error = any.error();
    return std::nullopt;
  }
  return sqlite3_column_int(any.handle(), 0) != 0;
}
