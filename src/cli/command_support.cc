#include "cli/command_support.h"

#include "platform/console.h"

std::unique_ptr<HostTables> makeHostTables() {
  auto tables = std::make_unique<HostTables>();
  resetList(tables->usage, MAX_CLIENTCOUNT);
  resetList(tables->initial, MAX_CLIENTCOUNT);
  return tables;
}

void printDateRange(const DateRange& range) {
  sayLine("Using filter date-range [%s] - [%s]\n", range.start.text().c_str(),
          range.end.text().c_str());
}

void announce(const char* line) {
  sayLine("%s\n", line);
}
