#include "database/live_capture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "support/capture.h"
#include "support/sqlite_files.h"

namespace {

// Runs command type 2 in a scratch folder with stand-in get and clear commands that leave
// marker files, so a test sees which of them ran.
class LiveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumtap-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    db_ = dir_ + "/usage.db";
    ASSERT_EQ(sqlite_files::exec(db_, sqlite_files::schemaText()), "");
  }
  void TearDown() override {
    pinClockForTesting(std::nullopt);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  bool exists(const std::string& name) const {
    return access((dir_ + "/" + name).c_str(), F_OK) == 0;
  }

  int rows() const {
    sqlite3* db = nullptr;
    sqlite3_open(db_.c_str(), &db);
    int count = -1;
    sqlite3_exec(
        db, "SELECT COUNT(*) FROM bandwidthusage",
        [](void* out, int, char** values, char**) {
          *static_cast<int*>(out) = std::atoi(values[0]);
          return 0;
        },
        &count, nullptr);
    sqlite3_close(db);
    return count;
  }

  // The run's status: the returned value, or the one it ended with.
  int capture(const std::string& getCommand, const std::string& clearCommand) {
    LiveCaptureRequest request;
    request.database = db_;
    request.getCommand = getCommand;
    request.clearCommand = clearCommand;
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    int status;
    try {
      status = mainInsertLatestStats(request);
    } catch (const ExitRequest& exit) {
      status = exit.status;
    }
    err_ = err.text();
    out_ = out.text();
    return status;
  }

  std::string dir_;
  std::string db_;
  std::string out_;
  std::string err_;
};

const char* const kListing =
    "printf 'Chain c (1 references)\\n pkts bytes target prot opt in out source destination\\n"
    " 3 4500 all -- * * 0.0.0.0/0 198.51.100.40\\n'";

TEST_F(LiveCaptureTest, ClockWithoutLocalTimeStopsBeforeAnyCommandRuns) {
  pinClockForTesting(static_cast<std::time_t>(LLONG_MAX));
  EXPECT_EQ(capture("touch " + dir_ + "/got", "touch " + dir_ + "/cleared"), 1);
  EXPECT_EQ(err_.rfind("#2 [mainInsertLatestStats] Invalid date conversion value specified, "
                       "returned NULL for tm_now",
                       0),
            0u)
      << err_;
  EXPECT_FALSE(exists("got"));
  EXPECT_FALSE(exists("cleared"));
  EXPECT_EQ(out_.find("Executing"), std::string::npos) << out_;
  EXPECT_EQ(rows(), 0);
}

TEST_F(LiveCaptureTest, ClearCommandThatPrintsBeforeItZeroesStillFinishes) {
  // Far more than a pipe holds: a clear command stopped by a closed pipe would never get to
  // its last step.
  EXPECT_EQ(capture(kListing, "seq 200000 && touch " + dir_ + "/cleared"), 0);
  EXPECT_TRUE(exists("cleared"));
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(out_.find("*NOTE: Total rows inserted = 1\n"), std::string::npos) << out_;
}

TEST_F(LiveCaptureTest, MissingDatabaseIsMadeWithItsTablesAndKeepsTheReading) {
  // Without the tables every row would be refused after the counters were zeroed.
  ASSERT_EQ(std::remove(db_.c_str()), 0);
  EXPECT_EQ(capture(kListing, "touch " + dir_ + "/cleared"), 0);
  EXPECT_TRUE(exists("cleared"));
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(out_.find("*NOTE: Total rows inserted = 1\n"), std::string::npos) << out_;
}

}  // namespace
