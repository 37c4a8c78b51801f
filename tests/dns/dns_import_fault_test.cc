#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dates/date_values.h"
#include "dns/dns_database.h"
#include "dns/dns_import.h"
#include "platform/clock.h"
#include "support/capture.h"
#include "support/faulty_vfs.h"

namespace {

// Every write and every sync of a DNS import is made to fail in turn, as a full or failing flash
// chip would. A run that meets the fault fails and keeps its committed batches only; the same
// import again on a healthy disk then stores every query.
class DnsImportFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinClockForTesting(getDateTimeValueFromString("2009-06-01 12:00:00"));
    faulty_vfs::install();
    faulty_vfs::arm(0, 0);
  }
  void TearDown() override {
    faulty_vfs::arm(0, 0);
    setDnsBatchTimingForTesting(std::nullopt);
    pinClockForTesting(std::nullopt);
  }

  // Whether the import stored it all, and its total line's figure.
  struct Run {
    bool stored = false;
    int total = -1;
  };
  Run import(const std::string& log) {
    Run run;
    std::FILE* f = tmpfile();
    std::fwrite(log.data(), 1, log.size(), f);
    std::rewind(f);
    FdCapture errors(STDERR_FILENO);
    FdCapture out;
    run.stored =
        ProcessDNSQueryOutput(f, database_.path(), nullptr, 0, nullptr, 0, nullptr, 0).stored;
    std::fclose(f);
    const std::string text = out.text();
    const std::string note = "*NOTE: Total rows inserted = ";
    const std::size_t at = text.rfind(note);
    if (at != std::string::npos) {
      run.total = std::stoi(text.substr(at + note.size()));
    }
    return run;
  }

  std::vector<std::string> rows() { return database_.dnsRows(); }

  void keepAsPristine() {
    std::filesystem::copy_file(database_.path(), pristine(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void restorePristine() {
    std::filesystem::remove(std::string(database_.path()) + "-journal");
    std::filesystem::copy_file(pristine(), database_.path(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string pristine() const { return std::string(database_.path()) + ".pristine"; }

  // Fails each write, then each sync, of an import of log in turn on the pristine file. A run
  // that meets its fault must fail and leave exactly the rows of its committed batches
  // (rowsAfter of its total); a clean import after it must give the rows of one that never
  // failed.
  template <typename RowsAfter>
  void everyFault(const std::string& log, RowsAfter&& rowsAfter) {
    restorePristine();
    faulty_vfs::arm(0, 0);
    ASSERT_TRUE(import(log).stored);
    const int writes = faulty_vfs::counts().writes;
    const int syncs = faulty_vfs::counts().syncs;
    const std::vector<std::string> complete = rows();
    ASSERT_GT(writes, 0);
    ASSERT_GT(syncs, 0);
    faulty_vfs::eachFault(writes, syncs, [&](const std::string& what, auto armFault) {
      restorePristine();
      armFault();
      const Run run = import(log);
      EXPECT_TRUE(faulty_vfs::counts().failed) << what;
      faulty_vfs::arm(0, 0);
      EXPECT_FALSE(run.stored) << what;
      EXPECT_EQ(rows(), rowsAfter(run.total)) << what << ", total " << run.total;
      EXPECT_EQ(database_.rows("PRAGMA integrity_check;"), std::vector<std::string>{"ok"}) << what;
      EXPECT_TRUE(import(log).stored) << what << ": the clean rerun";
      EXPECT_EQ(rows(), complete) << what << ": the clean rerun";
    });
  }

  ScopedTimeZone zone_{"UTC"};
  SchemaDatabase database_;
};

// Queries for `websites` websites from a few hosts, then `passes - 1` more rounds of the same
// ones an hour later each, which move the rows' times forward.
std::string queryLog(int websites, int passes) {
  std::string log;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 0; i < websites; ++i) {
      log += "Apr 25 1" + std::to_string(pass) + ":00:00 router dnsmasq[1]: query[A] site" +
             std::to_string(i) + ".example from 198.51.100." + std::to_string(i % 7 + 1) + "\n";
    }
  }
  return log;
}

TEST_F(DnsImportFaultTest, AFaultInTheOneBatchLeavesTheFileAsItWas) {
  // A page cache of ten pages makes the batch spill into the file between statements, so that
  // faults reach the updates and inserts themselves, not only the commit.
  database_.exec(
      "PRAGMA default_cache_size = 10; INSERT INTO dnsusage VALUES ('2009-04-24 10:00:00', "
      "'earlier.example', '198.51.100.1', '2009-04-24 00:00:00');");
  const std::vector<std::string> before = rows();
  keepAsPristine();
  everyFault(queryLog(150, 3), [&](int total) {
    EXPECT_EQ(total, 0);
    return before;
  });
}

TEST_F(DnsImportFaultTest, AFaultKeepsTheBatchesCommittedBeforeIt) {
  keepAsPristine();
  setDnsBatchTimingForTesting(std::chrono::milliseconds(0));  // a batch per query
  const std::string log = queryLog(6, 1);
  everyFault(log, [&](int total) {
    // The first `total` queries, each a row of its own (one host each, in the table's order).
    std::vector<std::string> expected;
    for (int i = 0; i < total; ++i) {
      expected.push_back("2009-04-25 10:00:00|site" + std::to_string(i) + ".example|198.51.100." +
                         std::to_string(i % 7 + 1) + "|2009-04-25 00:00:00");
    }
    return expected;
  });
}

}  // namespace
