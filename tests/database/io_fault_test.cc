/*
 * Runs one import under everyFault(), so that a failed write or sync followed by a clean rerun
 * must still leave exact totals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/bandwidth_writer.h"
#include "database/io_fault_fixture.h"

namespace {

TEST_F(IoFaultTest, SavedListingsImportAtEveryFailedWriteOrSync) {
  // An earlier import of the first day while it was still incomplete, then the whole range.
  insertRow("2009-05-11 00:00:00", "10.0.0.1", 1048576, 1048576);
  keepAsPristine();
  constexpr Bytes kMB = 1048576;
  std::vector<StoredRow> rows;
  for (int host = 1; host <= 4; ++host) {
    for (int day = 0; day < 3; ++day) {
      rows.push_back(StoredRow{"2009-05-1" + std::to_string(1 + day) + " 00:00:00",
                               "10.0.0." + std::to_string(host), "", (3 + day) * kMB,
                               (1 + day) * kMB});
    }
  }
  const auto import = [&] { return importRows(path_.c_str(), rows) ? 0 : 1; };
  everyFault(import, [&](const std::string& what) {
    // In sums to (3+4+5)*4 = 48 and out to (1+2+3)*4 = 24, over 4 hosts * 3 days = 12 rows; the
    // row stored beforehand with 1 must be raised to 3, not added to.
    EXPECT_EQ(
        value("SELECT (SUM(in_mb)/1048576) || ' ' || (SUM(out_mb)/1048576) || ' ' || COUNT(*) "
              "FROM bandwidthusage;"),
        "48.0 24.0 12")
        << what;
  });
}

}  // namespace
