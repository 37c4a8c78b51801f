#pragma once

#include <optional>
#include <string>

#include "accounting/usage_table.h"

// The command that lists the chain's counters: the user's, run through the shell, or the default
// listing of the built-in chain, run as an argument vector.
struct GetCommand {
  std::string text;  // as echoed and quoted
  bool shell = false;
};
GetCommand getCommandOf(const std::optional<std::string>& userCommand);

// Runs the get command (announced with "Executing get stats command [%s]\n"), reads all of its
// output and folds the listing's rows into table (day slot 0; szLogFile dates the reading).
// A command that cannot be started ends the run with status 1 ("Can't open pipe ..."). False,
// with one line on standard error that names the command and quotes its standard error, when it
// ended with a non-zero status or printed no column header line (one holding "destination"):
// the table is then left empty. The table must hold no host or be a table this filled.
bool readLiveListing(const GetCommand& command, const char* szLogFile, HostTable& table);
