#pragma once

// Command type 2: reads the chain's counters, takes the database's write lock, zeroes the
// counters and stores the reading as one transaction. Returns 0; every failure ends the run with
// status 1, and one that comes before the zeroing leaves the counters running.
int mainInsertLatestStats(int argc, char** argv);
