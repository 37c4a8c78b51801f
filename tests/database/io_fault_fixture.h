#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "database/database_fixture.h"
#include "support/capture.h"
#include "support/faulty_vfs.h"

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

  // The run's status (0 when it worked), its output swallowed.
  template <typename Body>
  static int quietly(Body&& body) {
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    return body();
  }

  // Fails each write, then each sync, of run() in turn on the pristine file; after each, run()
  // again without faults and check(). The counts of a run without faults bound N.
  template <typename Run, typename Check>
  void everyFault(Run&& run, Check&& check) {
    restorePristine();
    faulty_vfs::arm(0, 0);
    ASSERT_EQ(quietly(run), 0);
    const int writes = faulty_vfs::counts().writes;
    const int syncs = faulty_vfs::counts().syncs;
    ASSERT_GT(writes, 0);
    ASSERT_GT(syncs, 0);
    faulty_vfs::eachFault(writes, syncs, [&](const std::string& what, auto armFault) {
      restorePristine();
      armFault();
      const int status = quietly(run);
      EXPECT_TRUE(faulty_vfs::counts().failed) << what;
      EXPECT_TRUE(status == 1 || status == 0) << what << ": status " << status;
      faulty_vfs::arm(0, 0);
      EXPECT_EQ(quietly(run), 0) << what << ": the clean rerun";
      check(what);
    });
  }

  std::string pristine_;
};
