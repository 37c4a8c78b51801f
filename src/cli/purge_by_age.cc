/*
 * Turns an age in days into a date range and deletes the rows in it through a function the caller
 * supplies. The request is read first; purgeByAge later acts on it only when it is marked due and
 * its range resolves, so a failed date lookup deletes nothing.
 */
#include "cli/purge_by_age.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cli/date_keywords.h"

PurgeRequest readPurgeRequest(int argc, char** argv, bool readDatabase) {
  PurgeRequest request;
  const int index =
      CheckForParameterAsInteger(APP_FLAG_PURGE_OLD_RECORDS, argc, argv, &request.days, -1);
  request.due = index >= 0 && request.days > 0;
  if (request.due && readDatabase) {
    CheckForParameter(APP_FLAG_DB, argc, argv, request.database, 2);
  }
  return request;
}

std::optional<PurgeRange> purgeRangeForAge(int days) {
  if (days <= 0) {
    return std::nullopt;
  }
  char endFilter[kParameterBufferSize];
  // An age of 60 gives "today-60". An age of 6000 gives "today-6000", which is ten characters long
  // like a resolved date, so the check below needs the first character as well as the length.
  std::snprintf(endFilter, sizeof endFilter, "%s-%d", TODAYS_DATE_KEYWORD, days);
  ProcessSpecialDateParameter(endFilter, 1);
  // A keyword that could not be resolved is still a keyword (or empty); reading its letters as
  // a date would delete an arbitrary range.
  if (std::strlen(endFilter) != 10 || !std::isdigit(static_cast<unsigned char>(endFilter[0]))) {
    return std::nullopt;
  }
  return PurgeRange{getDateValue("1970-01-01"), getDateValue(endFilter)};
}

void purgeByAge(const PurgeRequest& request, const char* database, PurgeFunction remove,
                const char* functionName) {
  if (!request.due) {
    return;
  }
  const std::optional<PurgeRange> range = purgeRangeForAge(request.days);
  if (!range) {
    return;
  }
  std::printf("calling %s to PURGE old records with date range [%llu] - [%llu]\n", functionName,
              static_cast<unsigned long long>(range->start),
              static_cast<unsigned long long>(range->end));
  // Puts the announcement out before the delete starts.
  std::fflush(stdout);
  const int iDeleteRows = remove(database, range->start, range->end);
  std::printf("Total old rows deleted: [%d]\n", iDeleteRows);
  std::fflush(stdout);
}
