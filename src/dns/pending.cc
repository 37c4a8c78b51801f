// Stand-ins until the DNS workers land; delete each as its worker is built.
#include "dns/dns_report.h"
#include "dns/dns_usage.h"
#include "platform/not_built.h"

int mainInsertDnsQueries(int, char**) { commandNotBuiltYet("mainInsertDnsQueries"); }
void mainSelectDnsStatsByCriteria(const char*, const char*, const char*, int,
                                  const ipt_display_flags*, std::time_t, const char*,
                                  const char*) {
  commandNotBuiltYet("mainSelectDnsStatsByCriteria");
}
int deleteDnsStatsFromSqlite(const char*, DateValue, DateValue) {
  commandNotBuiltYet("deleteDnsStatsFromSqlite");
}
