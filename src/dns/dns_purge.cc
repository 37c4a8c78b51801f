#include "dns/dns_purge.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "database/maintenance.h"
#include "dns/dns_report.h"
#include "dns/dns_usage.h"

namespace {

constexpr std::size_t kDayTextSize = 21;

void formatDay(DateValue value, char (&out)[kDayTextSize]) {
  std::tm day = modifyDateValueByDays(value, 0);
  // When strftime returns 0 the buffer's contents are undefined, so it is emptied.
  if (std::strftime(out, sizeof out, "%Y-%m-%d", &day) == 0) {
    out[0] = '\0';
  }
}

}  // namespace

PurgeOutcome deleteDnsStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate) {
  char startText[kDayTextSize];
  char endText[kDayTextSize];
  formatDay(startDate, startText);
  formatDay(endDate, endText);
  const std::string sql = std::string("DELETE FROM ") + DNS_USAGE_TABLENAME +
                          " WHERE date(datestamp) BETWEEN date('" + startText + "') AND date('" +
                          endText + "');";
  std::printf("Delete SQL [%s]\n", sql.c_str());
  std::fflush(stdout);

  PurgeOutcome outcome;
  {
    std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForWriting);
    if (!db) {
      outcome.fileOpened = false;
      return outcome;
    }
    std::string error;
    outcome.succeeded = db->exec(sql.c_str(), nullptr, nullptr, &error);
    if (outcome.succeeded) {
      outcome.rowsDeleted = db->changes();
    } else {
      std::printf("DELETE SQL error: %s\n", error.c_str());
      std::fflush(stdout);
    }
    std::puts("Closing database...");
    std::fflush(stdout);
  }

  const int bCanShrink = CanShrinkDatabase(pDB);
  std::printf("Records Deleted [%d] check to shrink database = [%d]...\n", outcome.rowsDeleted,
              bCanShrink);
  std::fflush(stdout);
  if (bCanShrink != 0) {
    std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForWriting);
    outcome.fileOpened = db.has_value();
    if (!db || !vacuumDB(*db)) {
      outcome.succeeded = false;
    }
  }
  return outcome;
}
