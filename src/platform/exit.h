#pragma once

// Ending the run from the command line's own code (src/cli): thrown where a command must stop
// with a status, caught once in runApp, so that destructors still close databases and finish
// child processes. Workers below src/cli return their failures instead; Database::openOrExit is
// the one user left outside src/cli, until its last callers return theirs.
struct ExitRequest {
  int status;
};

// Flushes standard output and throws ExitRequest{status}.
[[noreturn]] void endProcess(int status);
