// Import of saved listings for 101 hosts over 91 days (9,191 rows): the import as shipped (one
// transaction) against the same statements with one commit each. Prints medians and the ratio.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database/bandwidth_writer.h"
#include "dates/date_values.h"

namespace {

// Times two ways of storing the same generated rows and compares their medians. The rows are built
// once, outside the timers; each run then recreates the database file before either variant, so
// both start from the bare schema and neither meets the other's rows. Opening the database falls
// inside both timings, creating it in neither. Standard output goes to /dev/null during the runs,
// and the result is written to stderr.
void makeDatabase(const std::string& path, const std::string& schema) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

constexpr int kHosts = 101;
constexpr int kDays = 91;
constexpr double kMegabyte = 1048576.0;

// Each host's midnight rows of 2009-01-01 onwards, host by host as an import writes them.
std::vector<StoredRow> importedRows() {
  std::vector<StoredRow> rows;
  rows.reserve(kHosts * kDays);
  for (int h = 0; h < kHosts; ++h) {
    char host[32];
    std::snprintf(host, sizeof host, "198.51.%d.%d", 100 + h / 250, h % 250);
    for (int d = 0; d < kDays; ++d) {
      // The last day, d = 90, is 2009-04-01, since January to March 2009 have 90 days.
      std::tm day = modifyDateValueByDays(20090101, d);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d 00:00:00", &day);
      rows.push_back(StoredRow{stamp, host, "", bytesOf(((h + 1) * 0.5 + d) * kMegabyte),
                               bytesOf(d * 0.25 * kMegabyte)});
    }
  }
  return rows;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // An even count gives the upper of the two middle values: four runs take index 2.
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schemaPath = argc > 1 ? argv[1] : "schema/vellumtap.sql";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string path = "/tmp/vellumtap-bench-import.db";
  std::ifstream in(schemaPath);
  std::stringstream schema;
  schema << in.rdbuf();

  const std::vector<StoredRow> rows = importedRows();

  // The progress lines go where a router's would: nowhere in particular.
  std::fflush(stdout);
  // Keeps the original output open under a second descriptor, because freopen closes the first.
  const int savedOut = dup(STDOUT_FILENO);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 1;
  }
  std::vector<double> oneTransaction;
  std::vector<double> commitEach;
  int rowsA = 0;
  int rowsB = 0;
  for (int run = 0; run < runs; ++run) {
    makeDatabase(path, schema.str());
    auto begun = std::chrono::steady_clock::now();
    // A count of -1 in the result line means that the import returned no value.
    rowsA = importRows(path.c_str(), rows).value_or(-1);
    oneTransaction.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());

    makeDatabase(path, schema.str());
    begun = std::chrono::steady_clock::now();
    if (std::optional<Database> db = Database::open(path.c_str())) {
      rowsB = writeRows(*db, rows, RowMode::kImport).rows;  // autocommit: one each
    }
    commitEach.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
  }
  // Text still buffered must go to /dev/null before dup2 puts the original output back, or it
  // would appear there.
  std::fflush(stdout);
  dup2(savedOut, STDOUT_FILENO);
  std::remove(path.c_str());

  const double a = median(oneTransaction);
  const double b = median(commitEach);
  std::fprintf(stderr,
               "import of %d rows, median of %d runs: one transaction %.3f s, one commit per "
               "statement %.3f s (%d rows): %.1fx faster\n",
               rowsA, runs, a, b, rowsB, b / a);
  return 0;
}
