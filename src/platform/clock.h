#pragma once

#include <ctime>
#include <optional>

// The one source of "now" for the whole program. Tests pin it; the binary can also be run under
// faketime, which this reads through like any other program.
std::time_t currentTime();

// Pins currentTime() to a fixed value (nullopt returns to the real clock). For tests only.
void pinClockForTesting(std::optional<std::time_t> pinned);

// Local broken-down time of t; false when the platform cannot represent it.
bool toLocalTime(std::time_t t, std::tm& out);

// Formats the local time of t with a strftime pattern into out (capacity size); false, with out
// empty, when local time cannot be had.
bool formatLocalTime(std::time_t t, const char* pattern, char* out, std::size_t size);
