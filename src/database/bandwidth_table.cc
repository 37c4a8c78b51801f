/*
 * Prints result rows, or only a marker line for each, through callbacks.
 */
#include "database/bandwidth_table.h"

#include <cstdio>

int callback(void* /*context*/, int columnCount, char** values, char** names) {
  for (int i = 0; i < columnCount; ++i) {
    // SQLite passes a NULL column as a null pointer, which %s must not receive.
    std::printf("%s = %s\n", names[i], values[i] ? values[i] : "NULL");
  }
  std::printf("\n");
  // Any other value would make sqlite3_exec stop.
  return 0;
}

int stub_callback(void* /*context*/, int /*columnCount*/, char** /*values*/, char** /*names*/) {
  std::printf("In [%s] \n", "stub_callback");
  std::fflush(stdout);
  return 0;
}
