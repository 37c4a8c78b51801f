#include "dns/dns_recorder.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "dns/dns_statements.h"
#include "dns/dns_usage.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kTimeTextSize = 50;

// Whether website is the key or lies under it: "portal.example" takes portal.example and
// cdn.portal.example, never myportal.example. Letter case aside.
bool underKey(std::string_view website, std::string_view key) {
  if (website.size() == key.size()) {
    return equalsIgnoreCase(website, key);
  }
  return website.size() > key.size() && website[website.size() - key.size() - 1] == '.' &&
         endsWithIgnoreCase(website, key);
}

// The first key of the list that the website lies under, after the trace line of every key
// found in it. An empty key would take every name and fold all of a host's lookups into one
// nameless row (a trailing comma in the list is enough), so empty items take no part.
const char* chooseCombineKey(std::string_view website, char** list, int count) {
  if (list == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    const char* key = list[i];
    if (key == nullptr || key[0] == '\0') {
      continue;
    }
    const std::size_t at = findIgnoreCase(website, key);
    if (at != std::string_view::npos) {
      const std::string_view rest = website.substr(at);
      std::printf("\n================= [%d] Looking for [%s] in [%.*s] result [%.*s]\n\n", count,
                  key, static_cast<int>(website.size()), website.data(),
                  static_cast<int>(rest.size()), rest.data());
    }
    if (underKey(website, key)) {
      return key;
    }
  }
  return nullptr;
}

// Binds the values, echoes the statement with them in place after echoPrefix, runs it. Returns the
// rows changed, or -1 after printing the error line.
int runEchoed(DnsStatements& statements, DnsStatements::Kind kind, const char* echoPrefix,
              const std::string_view* values, int valueCount) {
  Statement& statement = statements.get(kind);
  for (int i = 0; i < valueCount; ++i) {
    statement.bindTextInPlace(i + 1, values[i]);
  }
  if (statements.echo()) {
    std::fputs(echoPrefix, stdout);
    DnsStatements::printEcho(stdout, kind, values, valueCount);
    std::fputs("]\n", stdout);
    statements.lineDone();
  }
  const bool ran = statement.run();
  statement.clearBindings();  // the values are this call's own
  if (!ran) {
    std::printf("SQL error: %s\n", statement.error().c_str());
    statements.lineDone();
    statements.countFailure(statement.error());
    return -1;
  }
  return statements.database().changes();
}

}  // namespace

int insertDnsStatIntoSqlite(DnsStatements& statements, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize) {
  tData.sourceip[sizeof tData.sourceip - 1] = '\0';
  tData.website[sizeof tData.website - 1] = '\0';
  if (tData.sourceip[0] == '\0') {
    return 0;
  }
  if (statements.echo()) {
    std::printf("Processing host [%s]\n", tData.sourceip);
    statements.lineDone();
  }

  // A time before 1970 can only come from a failed conversion (the year is always the current
  // one), and a time without a local time would give the row an undefined text: neither is kept.
  std::tm local{};
  if (tData.datetimestamp < 0 || !toLocalTime(tData.datetimestamp, local)) {
    reportDiagnostic("[%s] Invalid date conversion value specified, query not recorded : [%lld]",
                     "insertDnsStatIntoSqlite", static_cast<long long>(tData.datetimestamp));
    return 0;
  }
  char timeText[kTimeTextSize];
  char dayText[kTimeTextSize];
  if (std::strftime(timeText, sizeof timeText, "%Y-%m-%d %T", &local) == 0 ||
      std::strftime(dayText, sizeof dayText, "%Y-%m-%d 00:00:00", &local) == 0) {
    reportDiagnostic("[%s] Invalid date conversion value specified, query not recorded : [%lld]",
                     "insertDnsStatIntoSqlite", static_cast<long long>(tData.datetimestamp));
    return 0;
  }

  const std::string_view website(tData.website);
  const char* key = chooseCombineKey(website, pCombineWebsiteList, pCombineWebsiteListSize);
  const std::string pattern = key ? std::string("%.") + key : std::string();
  const std::string_view values[] = {timeText, key ? std::string_view(key) : website,
                                     tData.sourceip, dayText, pattern};
  const int valueCount = key ? 5 : 4;

  const bool inCallersTransaction = statements.database().inTransaction();
  int changed =
      runEchoed(statements, key ? DnsStatements::kUpdateKey : DnsStatements::kUpdateWebsite,
                "Trying to Update SQL [", values, valueCount);
  if (changed > 0) {
    return changed;
  }
  // In the caller's transaction a failed statement costs the whole batch, and an error that
  // ended the transaction (a full disk, an I/O error) would leave the insert to commit on its
  // own, outside any batch: a row kept from a batch reported as lost. The query ends here.
  if (changed < 0 && inCallersTransaction) {
    return 0;
  }
  changed = runEchoed(statements, key ? DnsStatements::kInsertKey : DnsStatements::kInsertWebsite,
                      "Trying to Insert SQL [", values, valueCount);
  return changed > 0 ? changed : 0;
}

int insertDnsStatIntoSqlite(Database& db, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize) {
  DnsStatements statements(db);
  return insertDnsStatIntoSqlite(statements, tData, pCombineWebsiteList, pCombineWebsiteListSize);
}
