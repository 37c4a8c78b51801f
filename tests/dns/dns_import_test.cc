#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dates/date_values.h"
#include "dns/dns_database.h"
#include "dns/dns_import.h"
#include "dns/dns_usage.h"
#include "dns/log_reader.h"
#include "platform/clock.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

const char* const kRouterLog = VELLUMTAP_SOURCE_DIR "/tests/fixtures/dns/router-syslog.log";

// The ignored hosts, the ignored websites and the combine keys, in the order in which the import
// takes them.
struct Lists {
  std::vector<std::string> hosts, websites, keys;
};

// The pointers lead into the strings of items, so that vector must outlive the result and stay
// unchanged while it is in use. The parameter is not const because the import takes char*.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) {
    out.push_back(item.data());
  }
  return out;
}

class DnsImportTest : public ::testing::Test {
 protected:
  // A syslog line carries no year: the current one (pinned to 2009) is used.
  void SetUp() override { pinClockForTesting(getDateTimeValueFromString("2009-06-01 12:00:00")); }
  // Releases the clock so that tests run later in the same process see the real time again.
  void TearDown() override { pinClockForTesting(std::nullopt); }

  int import(std::FILE* f, Lists lists = {}) {
    auto hosts = pointers(lists.hosts);
    auto websites = pointers(lists.websites);
    auto keys = pointers(lists.keys);
    FdCapture errors(STDERR_FILENO);
    FdCapture capture;
    const DnsImportCounts counts = ProcessDNSQueryOutput(
        f, database_.path(), hosts.empty() ? nullptr : hosts.data(), static_cast<int>(hosts.size()),
        websites.empty() ? nullptr : websites.data(), static_cast<int>(websites.size()),
        keys.empty() ? nullptr : keys.data(), static_cast<int>(keys.size()));
    out_ = capture.text();
    err_ = errors.text();
    stored_ = counts.stored;
    return counts.rows;
  }

  // Imports the log file at path, compressed when its name ends in ".gz"; the rows changed.
  int importPath(const std::string& path) {
    std::string error;
    const auto log = LogReader::open(path.c_str(), &error);
    EXPECT_NE(log, nullptr) << error;
    FdCapture capture;
    const int rows = log ? importDnsLog(*log, database_.path(), DnsImportLists{}).rows : -1;
    out_ = capture.text();
    return rows;
  }

  // Whether an import of text stored it all, or stopped on a database error.
  bool importStored(const std::string& text) {
    importText(text);
    return stored_;
  }

  int importFile(const char* path, Lists lists = {}) {
    std::FILE* f = std::fopen(path, "r");
    EXPECT_NE(f, nullptr) << path;
    const int total = import(f, lists);
    std::fclose(f);
    return total;
  }

  int importText(const std::string& text, Lists lists = {}) {
    std::FILE* f = tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // Writing leaves the position at the end of the file; without going back to the start the
    // import would find nothing to read. The C standard also requires a repositioning between
    // writing and reading one stream.
    std::rewind(f);
    const int total = import(f, lists);
    std::fclose(f);
    return total;
  }

  ScopedTimeZone zone_{"UTC"};
  SchemaDatabase database_;
  std::string out_;
  std::string err_;
  bool stored_ = true;
};

TEST_F(DnsImportTest, RecordsTheQueriesOfARouterLogOnceEach) {
  EXPECT_EQ(importFile(kRouterLog), 11);
  const std::string tail = "*NOTE: Total rows inserted = 11\n";
  ASSERT_GE(out_.size(), tail.size());
  EXPECT_EQ(out_.substr(out_.size() - tail.size()), tail);
  const std::vector<std::string> rows = {
      "2009-04-25 10:18:02|portal.example|198.51.100.1|2009-04-25 00:00:00",
      "2009-04-26 00:06:00|10.100.51.198.in-addr.arpa|198.51.100.10|2009-04-26 00:00:00",
      "2009-04-25 10:16:01|cdn.portal.example|198.51.100.10|2009-04-25 00:00:00",
      "2009-04-25 10:15:32|portal.example|198.51.100.10|2009-04-25 00:00:00",
      "2009-04-25 10:17:45|mail.example|198.51.100.11|2009-04-25 00:00:00",
      "2009-04-25 23:59:59|portal.example|198.51.100.11|2009-04-25 00:00:00",
      "2009-04-26 00:00:01|portal.example|198.51.100.11|2009-04-26 00:00:00",
      "2009-04-25 10:18:00|tracker.ads.example|198.51.100.11|2009-04-25 00:00:00",
      "2009-04-26 09:30:00|late.example|198.51.100.12|2009-04-26 00:00:00",
      "2009-04-26 08:00:01|portal.example|2001:db8:0:0:0:0:0:1|2009-04-26 00:00:00",
  };
  EXPECT_EQ(database_.dnsRows(), rows);
  // Importing the same log again changes nothing.
  EXPECT_EQ(importFile(kRouterLog), 0);
  EXPECT_EQ(out_.substr(out_.size() - 31), "*NOTE: Total rows inserted = 0\n");
  EXPECT_EQ(database_.dnsRows(), rows);
}

TEST_F(DnsImportTest, IgnoresHostsAndWebsitesAndCombinesKeys) {
  const Lists lists{{"198.51.100.1", "", "2001:DB8:0:0:0:0:0:1"},
                    {"*.ads.example", "*.ARPA", "*"},
                    {"portal.example"}};
  EXPECT_EQ(importFile(kRouterLog, lists), 7);
  EXPECT_EQ(database_.dnsRows(),
            (std::vector<std::string>{
                "2009-04-25 10:16:01|portal.example|198.51.100.10|2009-04-25 00:00:00",
                "2009-04-25 10:17:45|mail.example|198.51.100.11|2009-04-25 00:00:00",
                "2009-04-25 23:59:59|portal.example|198.51.100.11|2009-04-25 00:00:00",
                "2009-04-26 00:00:01|portal.example|198.51.100.11|2009-04-26 00:00:00",
                "2009-04-26 09:30:00|late.example|198.51.100.12|2009-04-26 00:00:00",
            }));
  EXPECT_EQ(out_.find("198.51.100.1]"), std::string::npos) << "ignored host was processed";
}

// Lines without a query, blank lines and an empty stream all leave just the total line, with no
// error.
TEST_F(DnsImportTest, ALogWithoutQueriesRecordsNothing) {
  EXPECT_EQ(importText("Apr 25 10:15:30 router kern.info kernel: up\nno words here\n\n"), 0);
  EXPECT_EQ(out_, "*NOTE: Total rows inserted = 0\n");
  EXPECT_EQ(importText(""), 0);
  EXPECT_EQ(out_, "*NOTE: Total rows inserted = 0\n");
}

TEST_F(DnsImportTest, AQueryIsReadOnlyFromALineThatFitsWhole) {
  // A query line of the given length, padded in its host field.
  const auto queryLine = [](std::size_t length, const std::string& website) {
    const std::string head = "Apr 25 10:00:00 ";
    const std::string tail = " dnsmasq[1]: query[A] " + website + " from 198.51.100.7";
    return head + std::string(length - head.size() - tail.size(), 'h') + tail;
  };
  // Any program may write a line this long to the system log, and choose what comes after the
  // limit: here a query line of its own making.
  const std::string pad = "Apr 25 10:00:00 router app: ";
  const std::string forged = pad + std::string(kMaxLogLineLength - pad.size(), 'p') +
                             "Apr 25 10:00:01 router dnsmasq[1]: query[A] injected.example from "
                             "198.51.100.99";
  const struct {
    const char* name;
    std::string log;
    std::vector<std::string> websites;
  } cases[] = {
      {"at the limit", queryLine(kMaxLogLineLength, "fits.example") + "\n", {"fits.example"}},
      {"at the limit, the last line",
       queryLine(kMaxLogLineLength, "fits.example"),
       {"fits.example"}},
      {"one over the limit", queryLine(kMaxLogLineLength + 1, "over.example") + "\n", {}},
      {"a query line behind a pad", forged + "\n", {}},
      {"the lines after it",
       forged + "\n" + queryLine(80, "next.example") + "\n",
       {"next.example"}},
  };
  TempDir folder("dnslong");
  for (const auto& c : cases) {
    for (const bool compressed : {false, true}) {
      const std::string path = folder.path() + (compressed ? "/messages.gz" : "/messages");
      if (compressed) {
        gzFile file = gzopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        gzwrite(file, c.log.data(), static_cast<unsigned>(c.log.size()));
        ASSERT_EQ(gzclose(file), Z_OK);
      } else {
        std::ofstream(path, std::ios::binary) << c.log;
      }
      database_.exec("DELETE FROM dnsusage;");
      EXPECT_EQ(importPath(path), static_cast<int>(c.websites.size())) << c.name << " " << path;
      EXPECT_EQ(database_.rows("SELECT website FROM dnsusage ORDER BY website;"), c.websites)
          << c.name << " " << path;
    }
  }
}

TEST_F(DnsImportTest, AFailedStatementRollsItsBatchBackAndFailsTheRun) {
  const std::string stamp = "Apr 25 10:00:00 router dnsmasq[1]: query[A] ";
  const std::string log =
      stamp + "one.example from 198.51.100.7\n" + stamp + "two.example from 198.51.100.7\n" +
      stamp + "boom.example from 198.51.100.7\n" + stamp + "three.example from 198.51.100.7\n";
  const std::string seed =
      "INSERT INTO dnsusage VALUES ('2009-04-25 09:00:00', 'boom.example', '198.51.100.7', "
      "'2009-04-25 00:00:00');";
  const auto trigger = [](const char* event, const char* raise) {
    return std::string("CREATE TRIGGER refuse BEFORE ") + event +
           " ON dnsusage WHEN NEW.website = 'boom.example' BEGIN SELECT RAISE(" + raise + "); END;";
  };
  const struct {
    const char* name;
    std::string trigger;
    bool seeded;  // boom.example has an earlier row of the day, so that the update reaches it
    const char* message;
  } cases[] = {
      // The statement fails and the transaction stays open.
      {"an insert refused", trigger("INSERT", "ABORT, 'refused'"), false, "refused"},
      {"an insert failed", trigger("INSERT", "FAIL, 'failed'"), false, "failed"},
      {"an update refused", trigger("UPDATE", "ABORT, 'refused'"), true, "refused"},
      // The error ends the transaction, as a full disk or an I/O error does.
      {"the transaction ended", trigger("INSERT", "ROLLBACK, 'ended'"), false, "ended"},
  };
  const struct {
    const char* name;
    std::optional<std::chrono::milliseconds> duration;
    std::vector<std::string> kept;  // besides the seeded row
  } layouts[] = {
      {"a batch per query", std::chrono::milliseconds(0), {"one.example", "two.example"}},
      {"one batch", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    for (const auto& layout : layouts) {
      const std::string what = std::string(c.name) + ", " + layout.name;
      database_.exec("DELETE FROM dnsusage; DROP TRIGGER IF EXISTS refuse;" +
                     (c.seeded ? seed : "") + c.trigger);
      setDnsBatchTimingForTesting(layout.duration);
      EXPECT_FALSE(importStored(log)) << what << ": the import went on";
      setDnsBatchTimingForTesting(std::nullopt);

      // The batch that held the failure is gone whole, nothing after it was written, and the
      // total counts exactly the committed rows.
      std::vector<std::string> kept = layout.kept;
      if (c.seeded) {
        kept.insert(kept.begin(), "boom.example");
      }
      EXPECT_EQ(database_.rows("SELECT website FROM dnsusage ORDER BY rowid;"), kept) << what;
      const std::string tail =
          "SQL error: " + std::string(c.message) +
          "\n*NOTE: Total rows inserted = " + std::to_string(layout.kept.size()) + "\n";
      ASSERT_GE(out_.size(), tail.size()) << what;
      EXPECT_EQ(out_.substr(out_.size() - tail.size()), tail) << what;
      EXPECT_EQ(out_.find("SQL error"), out_.rfind("SQL error")) << what << ": one error line";
      EXPECT_EQ(err_, "vellumtap: the DNS import stopped on a database error: " +
                          std::string(c.message) + "; the batch it was writing was not stored (" +
                          std::to_string(layout.kept.size()) + " rows stored before it)\n")
          << what;

      // Once the fault is gone, the same import stores every query.
      database_.exec("DROP TRIGGER refuse;");
      EXPECT_TRUE(importStored(log)) << what;
      EXPECT_EQ(database_.rows("SELECT website || ' ' || timestamp FROM dnsusage ORDER BY "
                               "website;"),
                (std::vector<std::string>{
                    "boom.example 2009-04-25 10:00:00", "one.example 2009-04-25 10:00:00",
                    "three.example 2009-04-25 10:00:00", "two.example 2009-04-25 10:00:00"}))
          << what;
    }
  }
}

}  // namespace
