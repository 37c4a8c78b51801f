#include "metrics/metrics_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "database/schema.h"
#include "database/sqlite_handle.h"
#include "metrics/exposition.h"
#include "metrics/metrics_source.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "router/static_hosts.h"

namespace {

// The static hosts' addresses, as stored, with their hardware addresses; the first entry of an
// address names its device, as in the readings. A source that cannot be read gives none: the
// counters are all there still, in the devices' series.
std::map<std::string, std::string> staticHosts(const MetricsRequest& request) {
  std::map<std::string, std::string> addresses;
  const HostSource source =
      request.readStaticHosts ? findHostSource(request.staticHosts, request.files) : HostSource{};
  if (source.kind == HostSource::Kind::kNone) {
    return addresses;
  }
  std::string text;
  std::string error;
  if (!readHostSource(source, text, &error)) {
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: cannot read the static hosts from %s; metrics without their IPv6 "
                 "host series\n",
                 error.c_str());
    return addresses;
  }
  for (const StaticHost& host : parseStaticHosts(text, source.form)) {
    for (const std::string* address : {&host.ipv4, &host.ipv6}) {
      if (!address->empty()) {
        addresses.emplace(*address, host.mac);
      }
    }
  }
  return addresses;
}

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
    std::optional<MetricsSnapshot> snapshot = readMetricsSnapshot(*db, currentTime(), &error);
    if (!snapshot) {
      sayLine("SQL error: %s\n", withSchemaHint(error).c_str());
      return 1;
    }
    snapshot->staticHosts = staticHosts(request);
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
