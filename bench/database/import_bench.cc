// Import of saved listings for 101 hosts over 91 days (9,191 rows): the import as shipped (one
// transaction) against the same statements with one commit each. Prints medians and the ratio.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accounting/usage_table.h"
#include "database/bandwidth_writer.h"

namespace {

// Deletes the file before opening it, so each timed run starts from the bare schema with no rows
// of an earlier run in the way.
void makeDatabase(const std::string& path, const std::string& schema) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Gives every host and day an incoming amount above zero, so no cell is blank: host 0 on day 0
// gets 0.5 in and 0 out, host 2 on day 4 gets 5.5 in and 1 out.
void fill(HostTable& table) {
  resetList(table, MAX_CLIENTCOUNT);
  for (int h = 0; h < MAX_CLIENTCOUNT; ++h) {
    data_t& host = table[static_cast<std::size_t>(h)];
    std::snprintf(host.ip, sizeof host.ip, "198.51.%d.%d", 100 + h / 250, h % 250);
    for (int d = 0; d < MAX_RANGE; ++d) {
      host.bytes_in[d] = (h + 1) * 0.5 + d;
      host.bytes_out[d] = d * 0.25;
    }
  }
}

// Sorts its own copy, so the caller's order stays. An even count yields the upper middle value
// (index 2 of 4); the vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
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

  auto table = std::make_unique<HostTable>();
  auto init = std::make_unique<HostTable>();
  fill(*table);
  resetList(*init, MAX_CLIENTCOUNT);
  start_date = 20090101;
  end_date = 20090402;  // 91 days

  // The progress lines go where a router's would: nowhere in particular.
  std::fflush(stdout);
  // Keeps a second descriptor on the original output, because freopen closes the stream's own one.
  const int savedOut = dup(STDOUT_FILENO);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 1;
  }
  std::vector<double> oneTransaction;
  std::vector<double> commitEach;
  int rowsA = 0;
  int rowsB = 0;
  for (int run = 0; run < runs; ++run) {
    // Rebuilt before the clock starts, so creating the schema is not timed.
    makeDatabase(path, schema.str());
    auto begun = std::chrono::steady_clock::now();
    rowsA = importLogfileDataIntoSqlite(path.c_str(), *table, *init);
    oneTransaction.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());

    makeDatabase(path, schema.str());
    begun = std::chrono::steady_clock::now();
    {
      // The inner block ends the connection's lifetime before the clock is read, so opening and
      // closing count here as well.
      Database db = Database::openOrExit(path.c_str());
      rowsB = insertStatsIntoSqlite(nullptr, db, *table, *init, 0);  // autocommit: one each
    }
    commitEach.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
  }
  // Flushed while stdout still points at /dev/null; otherwise buffered progress text would come
  // out on the restored output.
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
