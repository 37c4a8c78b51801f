#include "cli/app.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "args.h"
#include "cli/exit.h"
#include "clock_fixture.h"
#include "support/capture.h"

namespace {

// The status is either what runApp returned or what an ExitRequest carried; the tests do not tell
// the two apart.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the program in-process; a run ended from inside an operation gives that status.
Outcome run(Args args) {
  // Both captures have to be in place before runApp starts, or its first output would be missed.
  FdCapture err(STDERR_FILENO);
  FdCapture out(STDOUT_FILENO);
  int status;
  try {
    status = runApp(args.argc(), args.argv());
  } catch (const ExitRequest& request) {
    // An operation asks to end the program by throwing, which lets the test process live on.
    // Exceptions of other types are not caught here and fail the test.
    status = request.status;
  }
  std::string outText = out.text();
  return {status, outText, err.text()};
}

// Stands for the complete output, line end included. The day may be a blank and one digit, as in
// the standard __DATE__ form.
const std::regex kVersionOnly(
    "vellumtap v1\\.3\\.3 \\[[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}\\]\n");

bool isUsage(const std::string& text) {
  return text.find("\n\nFor detailed help see the manual (man vellumtap)") != std::string::npos &&
         text.find("namely:\n") != std::string::npos;
}

// Help is recognised at any position, in capitals, and even as the beginning of a longer word such
// as --helpme. It comes before --version and before a command type, and the status is -1 and not
// 0.
TEST(AppDecisionTest, HelpWinsOverEverythingAndNoArgumentsMeansHelp) {
  const std::vector<Args> helpRuns = {
      Args{"prog"},
      Args{"prog", "--help"},
      Args{"prog", "flags=commandtype=3", "--HELP"},
      Args{"prog", "--version", "--helpme"},
      Args{"prog", "flags=commandtype=7", "flags=database=x", "--help"},
  };
  for (const Args& args : helpRuns) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_TRUE(isUsage(outcome.out)) << outcome.out;
    EXPECT_EQ(outcome.out.find("not built yet"), std::string::npos);
  }
}

TEST(AppDecisionTest, VersionAloneWithOtherArguments) {
  for (const Args& args :
       {Args{"prog", "--version"}, Args{"prog", "flags=commandtype=2", "--VERSION"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    // regex_match has to cover the whole output, so anything printed besides the version line
    // fails the test.
    EXPECT_TRUE(std::regex_match(outcome.out, kVersionOnly)) << outcome.out;
  }
}

TEST(AppDecisionTest, OverLongValuesStopTheRunBeforeAnyWorker) {
  const std::string longValue(1024, 'v');
  struct Case {
    Args args;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {Args{"prog", "flags=commandtype=7", "flags=database=" + longValue}, "flags=database="},
      {Args{"prog", "flags=commandtype=3", "20090101", "20090102", longValue},
       "argument 4 (read as flags=database=)"},
      {Args{"prog", "flags=commandtype=2", "flags=purgeoldrecords=" + longValue},
       "flags=purgeoldrecords="},
      {Args{"prog", "flags=commandtype=8", "flags=purgeoldrecords=5",
            "flags=database=" + longValue},
       "flags=database="},
      {Args{"prog", "flags=commandtype=9", "flags=startdate=today", "flags=enddate=today",
            "flags=filterby=" + longValue},
       "flags=filterby="},
      {Args{"prog", "flags=commandtype=-1", "flags=test-logfile=" + longValue},
       "flags=test-logfile="},
      {Args{"prog", longValue}, "argument 1 (read as flags=commandtype=)"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(c.refusal), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(" is longer than 1023 characters\n"), std::string::npos);
    EXPECT_EQ(outcome.out.find("calling "), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("Using filter"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("not built yet"), std::string::npos) << outcome.out;
  }
}

TEST(AppDecisionTest, ShortDateFiltersAreRefusedByEveryReader) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  struct Case {
    Args args;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {Args{"prog", "flags=commandtype=0", "flags=startdate=2009"},
       "flags=startdate= needs a date of the form YYYYMMDD"},
      {Args{"prog", "flags=commandtype=1", "flags=enddate=1"}, "not [1]"},
      {Args{"prog", "3", "2009", "20090101", "x.db"}, "flags=startdate= needs"},
      {Args{"prog", "flags=commandtype=4", "flags=startdate=today", "flags=enddate=Today"},
       "flags=enddate= needs a date of the form YYYYMMDD"},
      {Args{"prog", "flags=commandtype=5", "flags=startdate=x", "flags=database=x.db"},
       "flags=startdate= needs"},
      {Args{"prog", "flags=commandtype=9", "flags=enddate=2010"}, "flags=enddate= needs"},
      {Args{"prog", "flags=commandtype=10", "flags=startdate=1234567"}, "flags=startdate= needs"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(c.refusal), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(AppDecisionTest, TestListingNeedsLocalTimeForItsStamp) {
  ScopedTimeZone zone("UTC");
  pinClockForTesting(INT64_MAX);
  const Outcome outcome =
      run(Args{"prog", "flags=commandtype=-1",
               "flags=test-logfile=" VELLUMTAP_SOURCE_DIR "/examples/listing.txt"});
  pinClockForTesting(std::nullopt);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("#1 [main] Invalid date conversion value specified, returned NULL "
                             "for tm_now : [9223372036854775807]\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.out.find("not built yet"), std::string::npos) << outcome.out;
}

}  // namespace
