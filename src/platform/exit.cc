/*
 * Flushes standard output, then throws the status as an ExitRequest.
 */
#include "platform/exit.h"

#include <cstdio>

void endProcess(int status) {
  std::fflush(stdout);
  throw ExitRequest{status};
}
