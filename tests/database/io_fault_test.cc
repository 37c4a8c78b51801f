#include <gtest/gtest.h>

#include <string>

#include "database/bandwidth_writer.h"
#include "database/io_fault_fixture.h"

namespace {

TEST_F(IoFaultTest, SavedListingsImportAtEveryFailedWriteOrSync) {
  // An earlier import of the first day while it was still incomplete, then the whole range.
  start_date = 20090511;
  end_date = 20090513;
  insertRow("2009-05-11 00:00:00", "10.0.0.1", 1048576, 1048576);
  keepAsPristine();
  for (int host = 1; host <= 4; ++host) {
    addHost(*table_, "10.0.0." + std::to_string(host), {{3, 1}, {4, 2}, {5, 3}});
  }
  const auto import = [&] { importLogfileDataIntoSqlite(path_.c_str(), *table_, *init_); };
  everyFault(import, [&](const std::string& what) {
    EXPECT_EQ(
        value("SELECT (SUM(in_mb)/1048576) || ' ' || (SUM(out_mb)/1048576) || ' ' || COUNT(*) "
              "FROM bandwidthusage;"),
        "48.0 24.0 12")
        << what;
  });
}

}  // namespace
