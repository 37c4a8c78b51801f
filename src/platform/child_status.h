#pragma once

#include <string>
#include <string_view>

// How a child process ended and what it printed, put into words for one-line messages.

// A wait status that says the child ran to its end with status 0.
bool exitedCleanly(int waitStatus);
// "exit status N", "signal N" or "no status".
std::string describeWaitStatus(int waitStatus);
// What a command printed, for quoting in a one-line message: line breaks as blanks, other
// control characters as '?', trailing blanks dropped, at most 400 characters.
std::string asOneLine(std::string_view text);
