/*
 * Flushes standard output before the throw that ends the run.
 */
#include "cli/exit.h"

#include <cstdio>

#include "platform/console.h"

void endProcess(int status) {
  flushOutput(stdout);
  throw ExitRequest{status};
}
