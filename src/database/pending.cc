// Stand-ins until the database workers land; delete each as its worker is built.
#include "database/bandwidth_writer.h"
#include "database/maintenance.h"
#include "database/usage_queries.h"
#include "platform/not_built.h"

// The int bodies have no return statement, so commandNotBuiltYet must not come back: running off
// their end is undefined.
int importLogfileDataIntoSqlite(const char*, const HostTable&, const HostTable&) {
  commandNotBuiltYet("importLogfileDataIntoSqlite");
}
// usage_queries.cc defines the same signature, so linking both into one program is a duplicate
// definition.
SelectOutcome mainSelectStatsByCriteria(const char*, const char*, const char*, HostTable&, int,
                                        const char*, const char*, Database*) {
  commandNotBuiltYet("mainSelectStatsByCriteria");
}
int deleteStatsFromSqlite(const char*, DateValue, DateValue) {
  commandNotBuiltYet("deleteStatsFromSqlite");
}
void vacuumDB(const char*) { commandNotBuiltYet("vacuumDB"); }
int compressDataIntoDailyStats(const char*, const char*, const char*, HostTable&, HostTable&, int) {
  commandNotBuiltYet("compressDataIntoDailyStats");
}
