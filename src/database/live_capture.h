#pragma once

// Command type 2: reads the chain's counters, zeroes them and stores the reading. Returns 0;
// every failure ends the run with status 1.
int mainInsertLatestStats(int argc, char** argv);
