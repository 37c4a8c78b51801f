// Behaviour that needs more than one process: file permissions, two writers at once, and a
// summarise killed part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/bandwidth_writer.h"
#include "database/database_fixture.h"
#include "database/maintenance.h"
#include "database/usage_rows.h"

namespace {

// Runs body in a child process with its output in outputFile; the child ends with the status
// that body returns.
pid_t startChild(const std::string& outputFile, const std::function<int()>& body) {
  // Output still buffered in the parent would be copied by the fork and written a second time into
  // outputFile when the child flushes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Each child truncates the file, so its text must be read before another child is started on
    // the same path.
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    const int status = body();
    std::fflush(nullptr);
    // _exit keeps the child from running the parent's exit handlers or going on with the remaining
    // tests. It does not flush stdio, hence the flush just before.
    _exit(status);
  }
  return pid;
}

// The child's exit status, or -signal.
int waitForChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit statuses are 0 or more, so a negative result can only mean a signal: SIGKILL, number 9,
  // gives -9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProcessTest : public DatabaseTest {};

TEST_F(ProcessTest, FileThatCannotBeWrittenIsRefusedForWritingOnly) {
  insertRow("2009-05-11 10:00:00", "10.0.0.1", 1048576, 0);
  // The directory must be open to other users so that the child can reach the file, while 0644
  // lets only the owner write it.
  chmod(dir_.c_str(), 0755);
  chmod(path_.c_str(), 0644);
  const std::string output = dir_ + "/child.out";
  auto asNobody = [&](const std::function<int()>& body) {
    return waitForChild(startChild(output, [&] {
      // The group goes first, because a process that has given up root may no longer change it.
      // Status 99 keeps a failure here, such as a run without root, apart from the 0 and 1 that
      // the bodies return. The output file is already open by now, so the child can still print to
      // it.
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(99);
      }
      return body();
    }));
  };
  EXPECT_EQ(
      asNobody([&] {
        return importRows(path_.c_str(), {{"2009-05-11 00:00:00", "10.0.0.2", "", 0, 0}}) ? 0 : 1;
      }),
      1);
  EXPECT_EQ(readFile(output),
            "Can't open database: attempt to write a readonly database [" + path_ + "]\n");
  EXPECT_EQ(asNobody([&] {
              return deleteStatsFromSqlite(path_.c_str(), 19700101, 20091231).fileOpened ? 0 : 1;
            }),
            1);
  EXPECT_EQ(asNobody([&] { return vacuumDB(path_.c_str()) ? 0 : 1; }), 1);
  // The one row is still there and alone: the refused import added nothing, and the refused
  // delete, whose range covers 2009-05-11, removed nothing.
  EXPECT_EQ(count(), 1);

  // Reading needs no write access.
  EXPECT_EQ(asNobody([&] {
              std::optional<Database> db =
                  Database::open(path_.c_str(), OpenMode::kExistingForReading);
              if (!db) {
                return 1;
              }
              const UsageRows read =
                  selectUsageRows(*db, DateRange{DateFilter("20090511"), DateFilter("20090511")},
                                  UsageQuery::kHostTotals, false, nullptr, nullptr);
              std::printf("%s\n", read.rows.at(0).host.c_str());
              return 0;
            }),
            0);
  EXPECT_EQ(readFile(output), "10.0.0.1\n");
}

TEST_F(ProcessTest, TwoProcessesWritingOneFileBothSucceed) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // The returned lambda runs after this call has ended, so firstHost is copied into it; go
  // outlives both and is taken by reference.
  auto writer = [&](int firstHost) {
    return [&, firstHost] {
      char byte;
      // The pipe is a starting gate. Nothing is written to it: read returns 0 once the last write
      // end is closed, so a child that kept its own copy open would wait for ever.
      close(go[1]);
      if (read(go[0], &byte, 1) != 0) {
        _exit(98);
      }
      // Many short transactions, so that the two writers keep meeting each other's locks.
      for (int day = 1; day <= 30; ++day) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2009-05-%02d 00:00:00", day);
        std::vector<StoredRow> rows;
        for (int h = 0; h < 20; ++h) {
          // The writers use 10.0.1.x and 10.0.2.x, so they compete for locks but never for the
          // same host and time.
          rows.push_back(StoredRow{stamp,
                                   "10.0." + std::to_string(firstHost) + "." + std::to_string(h),
                                   "", 1048576, 1048576});
        }
        if (!importRows(path_.c_str(), rows)) {
          return 1;
        }
      }
      return 0;
    };
  };
  const pid_t a = startChild(dir_ + "/a.out", writer(1));
  const pid_t b = startChild(dir_ + "/b.out", writer(2));
  close(go[0]);
  close(go[1]);  // both start now
  EXPECT_EQ(waitForChild(a), 0) << readFile(dir_ + "/a.out").substr(0, 2000);
  EXPECT_EQ(waitForChild(b), 0) << readFile(dir_ + "/b.out").substr(0, 2000);
  EXPECT_EQ(count(), 2 * 30 * 20);
  // 2 writers * 30 days * 20 hosts give 1200 different pairs, so no row was lost and made up for
  // by a duplicate of another.
  EXPECT_EQ(value("SELECT COUNT(DISTINCT host || log_datetime) FROM bandwidthusage;"), "1200");
}

// Killed at any moment, a summarise leaves either every old row or every new one.
TEST_F(ProcessTest, SummariseKilledAtAnyMomentLeavesOldRowsOrNewRows) {
  std::string sql = "BEGIN;";
  for (int host = 0; host < 40; ++host) {
    for (int day = 1; day <= 31; ++day) {
      for (int hour = 0; hour < 24; hour += 2) {
        char row[160];
        std::snprintf(row, sizeof row,
                      "INSERT INTO bandwidthusage VALUES ('2009-05-%02d %02d:00:00','10.0.0.%d',"
                      "%d,%d,'');",
                      day, hour, host, 1024 * (host + 1), 2048 * hour);
        sql += row;
      }
    }
  }
  exec(sql + "COMMIT;");
  const std::string original = dir_ + "/original.db";
  std::filesystem::copy_file(path_, original);
  // 40 hosts * 31 days * 12 hours make 14880 rows. A summarise leaves one row per host and day, 40
  // * 31 = 1240, with the same totals, so newState changes only the part before the first bar.
  const std::string oldState = "14880|" + value(
                                              "SELECT total(in_mb)||'|'||total(out_mb) FROM "
                                              "bandwidthusage;");
  const std::string newState = "1240|" + oldState.substr(oldState.find('|') + 1);
  auto summarise = [&] {
    return compressDataIntoDailyStats(DateRange{DateFilter("20090501"), DateFilter("20090531")},
                                      path_.c_str())
                   .committed
               ? 0
               : 1;
  };

  // One undisturbed run is timed from fork to exit; its length is the upper limit for the random
  // delays below.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(waitForChild(startChild(dir_ + "/whole.out", summarise)), 0);
  const auto whole = std::chrono::steady_clock::now() - begun;
  const auto state = [&] {
    return value("SELECT COUNT(*)||'|'||total(in_mb)||'|'||total(out_mb) FROM bandwidthusage;");
  };
  ASSERT_EQ(state(), newState);

  std::mt19937 random(20090511);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();
  int sawOld = 0;
  int sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    std::filesystem::copy_file(original, path_, std::filesystem::copy_options::overwrite_existing);
    // A journal left by a killed child belongs to the replaced file, and SQLite could roll it back
    // into the fresh copy.
    std::filesystem::remove(path_ + "-journal");
    const auto delay = std::uniform_int_distribution<std::int64_t>(0, span)(random);
    const pid_t child = startChild(dir_ + "/killed.out", summarise);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    // The child may have finished already. Its pid stays reserved until waitForChild collects it,
    // so the signal cannot hit another process.
    kill(child, SIGKILL);
    waitForChild(child);
    const std::string now = state();
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    EXPECT_TRUE(now == oldState || now == newState) << now;
    sawOld += now == oldState;
    sawNew += now == newState;
    EXPECT_EQ(value("PRAGMA integrity_check;"), "ok");
  }
  // How the rounds split depends on timing, so the counts are printed and not checked.
  std::printf("summarise of %lld us killed: %d times before its commit, %d after\n",
              static_cast<long long>(span), sawOld, sawNew);
}

}  // namespace
