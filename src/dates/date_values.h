#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

// A calendar date as the decimal number YYYYMMDD; compares in date order as a plain number.
using DateValue = std::uint64_t;

// "YYYY-MM-DD[ hh:mm[:ss]]" (fields by position, any separators) to the local time it denotes;
// the calendar decides daylight saving. Reports short texts and negative results, returns as is.
std::time_t getDateTimeValueFromString(const char* base_date);

// The same text to the date value of its calendar day. Day, month and year overflow are
// normalised by calendar arithmetic, so no time zone or summer-time change can move the day.
DateValue getDateValue(const char* base_date);

// A log-style month word ("Apr", any case), day and "hh:mm:ss" (or null for midnight) to the
// local time in the current year; the calendar decides daylight saving. -1 when the current
// local time cannot be had.
std::time_t getDateTimeValue(const char* pMonth, int dayOfMonth, const char* pTime);

// Calendar days from base_date to current_date; exactly -1 is returned as 0. No upper bound.
int GetDayIndex(DateValue base_date, DateValue current_date);

// Local midnight of the date iAddDays days after base_date, every field filled.
std::tm modifyDateValueByDays(DateValue base_date, int iAddDays);

// Calendar helpers shared by the date keywords, the database writers and the reports.
std::chrono::sys_days normalisedDay(long long year, long long month, long long day);
DateValue toDateValue(std::chrono::year_month_day date);
std::chrono::year_month_day fromDateValue(DateValue value);
// Today's local calendar date; nullopt when local time cannot be had.
std::optional<std::chrono::year_month_day> localDateOf(std::time_t t);
// Writes a date as "%Y%m%d" or "%Y-%m-%d" into out (at least 11 bytes for the dashed form).
void formatDate(std::chrono::year_month_day date, bool withSeparators, char* out, std::size_t size);
