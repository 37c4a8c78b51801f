#include "database/bandwidth_table.h"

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
