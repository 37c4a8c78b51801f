#include "metrics/metrics_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "database/schema.h"
#include "database/sqlite_handle.h"
#include "metrics/exposition.h"
#include "metrics/metrics_source.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

bool writeToStandardOutput(const std::string& text, std::string* error) {
  const bool ok =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!ok) {
    *error = std::string("cannot write to standard output: ") + std::strerror(errno);
  }
  return ok;
}

}  // namespace

int writeMetrics(const MetricsRequest& request) {
  std::string text;
  {
    // Opened for reading only: the metrics may run as a user who cannot write the file, and an
    // older file without the totals table shows the sums the totals will start from.
    std::optional<Database> db =
        Database::open(request.database.c_str(), OpenMode::kExistingForReading);
    if (!db) {
      return 1;
    }
    std::string error;
    const std::optional<MetricsSnapshot> snapshot = readMetricsSnapshot(*db, currentTime(), &error);
    if (!snapshot) {
      sayLine("SQL error: %s\n", withSchemaHint(error).c_str());
      return 1;
    }
    text = formatExposition(*snapshot);
  }
  std::string error;
  const bool written = request.file ? replaceFileAtomically(*request.file, text, &error)
                                    : writeToStandardOutput(text, &error);
  if (!written) {
    sayLine("Metrics not written: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
