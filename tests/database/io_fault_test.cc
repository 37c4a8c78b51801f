#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "database/bandwidth_writer.h"
#include "database/database_fixture.h"
#include "database/live_capture.h"
#include "support/capture.h"
#include "support/faulty_vfs.h"

namespace {

// Every write and every sync of one reading and of one import is made to fail in turn. After
// each failure, the same run again on a healthy disk must give exact totals: a failure may cost
// the run, never a byte and never a byte twice.
class IoFaultTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    faulty_vfs::install();
    faulty_vfs::arm(0, 0);
    pristine_ = dir_ + "/pristine.db";
  }
  void TearDown() override {
    faulty_vfs::arm(0, 0);
    DatabaseTest::TearDown();
  }

  void keepAsPristine() const {
    std::filesystem::copy_file(path_, pristine_, std::filesystem::copy_options::overwrite_existing);
  }
  void restorePristine() const {
    std::filesystem::remove(path_ + "-journal");
    std::filesystem::copy_file(pristine_, path_, std::filesystem::copy_options::overwrite_existing);
  }

  // The run's status, its output swallowed.
  template <typename Body>
  static int quietly(Body&& body) {
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    return exitStatusOf(body);
  }

  // Fails each write, then each sync, of run() in turn on the pristine file; after each, run()
  // again without faults and check(). The counts of a run without faults bound N.
  template <typename Run, typename Check>
  void everyFault(Run&& run, Check&& check) {
    restorePristine();
    faulty_vfs::arm(0, 0);
    ASSERT_EQ(quietly(run), -1000);
    const int writes = faulty_vfs::counts().writes;
    const int syncs = faulty_vfs::counts().syncs;
    ASSERT_GT(writes, 0);
    ASSERT_GT(syncs, 0);
    for (const bool failSync : {false, true}) {
      for (int n = 1; n <= (failSync ? syncs : writes); ++n) {
        const std::string what = (failSync ? "sync " : "write ") + std::to_string(n);
        restorePristine();
        faulty_vfs::arm(failSync ? 0 : n, failSync ? n : 0);
        const int status = quietly(run);
        EXPECT_TRUE(faulty_vfs::counts().failed) << what;
        EXPECT_TRUE(status == 1 || status == -1000) << what << ": status " << status;
        faulty_vfs::arm(0, 0);
        EXPECT_EQ(quietly(run), -1000) << what << ": the clean rerun";
        check(what);
      }
    }
  }

  std::string pristine_;
};

TEST_F(IoFaultTest, LiveReadingAtEveryFailedWriteOrSync) {
  const std::string listing = dir_ + "/listing.txt";
  auto counters = [&](long long base) {
    std::ofstream out(listing);
    out << "Chain vellumtap-traffic-all (1 references)\n"
           " pkts bytes target prot opt in out source destination\n";
    for (int host = 0; host < 5; ++host) {
      out << " 1 " << base * (host + 1) << " all -- * * 0.0.0.0/0 198.51.100." << 40 + host << "\n"
          << " 1 " << base * (host + 2) << " all -- * * 198.51.100." << 40 + host << " 0.0.0.0/0\n";
    }
  };
  LiveCaptureRequest request;
  request.database = path_;
  request.getCommand = "cat " + listing;
  const auto reading = [&] { mainInsertLatestStats(request); };

  counters(1000);  // an earlier reading, stored whole
  ASSERT_EQ(quietly(reading), -1000);
  keepAsPristine();
  counters(2500);
  everyFault(reading, [&](const std::string& what) {
    // 2500 x (1+2+3+4+5) in, 2500 x (2+3+4+5+6) out: the first reading and the gain since.
    EXPECT_EQ(value("SELECT SUM(in_mb) || ' ' || SUM(out_mb) FROM bandwidthusage;"),
              "37500.0 50000.0")
        << what;
    EXPECT_EQ(value("SELECT SUM(in_bytes) || ' ' || SUM(out_bytes) FROM lastcounters;"),
              "37500 50000")
        << what;
  });
}

// Counters that a clear command has zeroed cannot be read again, so a write that fails after it
// loses the reading. The command runs only once everything the reading writes is in the file:
// what comes after it rewrites in place or syncs, which no full disk can stop.
TEST_F(IoFaultTest, ClearCommandRunsOnlyOnceNothingCanRunOutOfRoom) {
  const std::string listing = dir_ + "/listing.txt";
  const std::string cleared = dir_ + "/cleared";
  {
    std::ofstream out(listing);
    out << "Chain vellumtap-traffic-all (1 references)\n"
           " pkts bytes target prot opt in out source destination\n";
    for (int host = 0; host < 100; ++host) {
      out << " 1 " << 1000 * (host + 1) << " all -- * * 0.0.0.0/0 198.51.100." << host << "\n"
          << " 1 " << 500 * (host + 1) << " all -- * * 198.51.100." << host << " 0.0.0.0/0\n";
    }
  }
  LiveCaptureRequest request;
  request.database = path_;
  request.getCommand = "cat " + listing;
  ASSERT_EQ(quietly([&] { mainInsertLatestStats(request); }), -1000);  // the earlier reading
  keepAsPristine();
  request.clearCommand = "touch " + cleared;
  std::string errors;
  const auto reading = [&] {
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    const int status = exitStatusOf([&] { mainInsertLatestStats(request); });
    out.text();
    errors = err.text();
    return status;
  };
  restorePristine();
  faulty_vfs::arm(0, 0);
  ASSERT_EQ(reading(), -1000);
  const int writes = faulty_vfs::counts().writes;
  const int syncs = faulty_vfs::counts().syncs;
  const std::string sums = "SELECT SUM(in_mb) || ' ' || SUM(out_mb) FROM bandwidthusage;";
  int afterTheClear = 0;
  for (const bool failSync : {false, true}) {
    for (int n = 1; n <= (failSync ? syncs : writes); ++n) {
      const std::string what = (failSync ? "sync " : "write ") + std::to_string(n);
      restorePristine();
      std::filesystem::remove(cleared);
      faulty_vfs::arm(failSync ? 0 : n, failSync ? n : 0, SQLITE_FULL);
      const int status = reading();
      const bool grows = faulty_vfs::counts().failedWriteGrows;
      faulty_vfs::arm(0, 0);
      ASSERT_EQ(status, 1) << what;
      if (!std::filesystem::exists(cleared)) {
        EXPECT_EQ(value(sums), "5050000.0 2525000.0") << what << ": only the earlier reading";
        continue;
      }
      ++afterTheClear;
      EXPECT_FALSE(grows) << what << ": a write that needs room, after the counters were zeroed";
      EXPECT_NE(errors.find("the traffic of this reading is lost"), std::string::npos)
          << what << ": " << errors;
    }
  }
  EXPECT_GT(afterTheClear, 0);  // the commit's last steps were failed too
}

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
