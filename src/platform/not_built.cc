/*
 * Prints the worker's name, then ends the run with status 1.
 */
#include "platform/not_built.h"

#include <cstdio>

#include "platform/exit.h"

void commandNotBuiltYet(const char* worker) {
  std::printf("vellumtap: this command is not built yet (%s)\n", worker);
  endProcess(1);
}
