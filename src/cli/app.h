#pragma once

// The whole program behind main: decides between usage, version and one command type, runs it
// and returns the exit status. May throw ExitRequest (platform/exit.h).
int runApp(int argc, char** argv);
