#pragma once

// The whole program behind main: decides between usage, version and one command type, runs it,
// flushes and checks standard output and returns the exit status. A run ended from inside
// (ExitRequest, cli/exit.h) returns its status from here; a standard output that could not
// be written gives one line on standard error and the command type's failure status (1, or 102
// for the set-up).
int runApp(int argc, char** argv);
