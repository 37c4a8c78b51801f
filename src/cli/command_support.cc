#include "cli/command_support.h"

#include "platform/console.h"

void printDateRange(const DateRange& range) {
  sayLine("Using filter date-range [%s] - [%s]\n", range.start.text().c_str(),
          range.end.text().c_str());
}

void announce(const char* line) {
  sayLine("%s\n", line);
}
