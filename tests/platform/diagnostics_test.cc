#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/capture.h"

namespace {

TEST(DiagnosticsTest, TheSystemsTextFollowsOnlyWhereTheCallerGivesAnError) {
  const std::string longHost(150, 'h');
  struct Case {
    const char* name;
    bool systemError;
    std::string host;
    std::string want;
  };
  const Case cases[] = {
      // A stale errno, as a failed look-up in some library leaves it, is not the diagnostic's.
      {"no system error", false, "198.51.100.10", "In [f] host [198.51.100.10] left out\n"},
      {"a failed call's error", true, "198.51.100.10",
       "In [f] host [198.51.100.10] left out: No such file or directory\n"},
      // Composed in 100 bytes: 99 characters of the message, then the rest of the line.
      {"cut to its buffer", false, longHost,
       ("In [f] host [" + longHost).substr(0, kDiagnosticBufferSize - 1) + "\n"},
      {"cut, with the error", true, longHost,
       ("In [f] host [" + longHost).substr(0, kDiagnosticBufferSize - 1) +
           ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    FdCapture err(STDERR_FILENO);
    errno = ENOENT;
    if (c.systemError) {
      reportSystemError(ENOENT, "In [%s] host [%s] left out", "f", c.host.c_str());
    } else {
      reportDiagnostic("In [%s] host [%s] left out", "f", c.host.c_str());
    }
    EXPECT_EQ(err.text(), c.want) << c.name;
  }
}

TEST(DiagnosticsTest, StandardOutputWrittenBeforeComesFirst) {
  FdCapture both(STDOUT_FILENO);
  // Both streams into one file, to see their order.
  FdCapture err(STDERR_FILENO);
  dup2(STDOUT_FILENO, STDERR_FILENO);
  std::printf("before\n");
  reportDiagnostic("after");
  err.text();
  EXPECT_EQ(both.text(), "before\nafter\n");
}

}  // namespace
