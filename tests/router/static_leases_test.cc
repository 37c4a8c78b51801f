/*
 * Runs parseStaticLeases over lists held in memory and checks what it leaves behind: the returned
 * count, the ip fields in the host table, the lines on standard output and the diagnostics on
 * standard error. Most tests go through parse(), which builds a fresh table per call and copies
 * the results out. The test of untouched fields handles the table itself, because it has to plant
 * a value before the call and look at it afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "router/static_leases.h"
#include "support/capture.h"

namespace {

struct Parsed {
  int count;
  std::vector<std::string> hosts;  // the ip fields of the first count slots
  std::string out;
  std::string err;
};

// The table and the stream end with this call, so the addresses are copied into strings before it
// returns. The buffer has to outlive the stream, which reads directly from it.
Parsed parse(const std::string& leases) {
  auto table = std::make_unique<HostTable>();
  resetList(*table, MAX_CLIENTCOUNT);
  // fmemopen of an empty buffer is refused by some C libraries; one spare byte is never read.
  std::string buffer = leases + '\0';
  // An empty list opens a stream of one byte, the spare NUL, and the fgetc below consumes it, so
  // the parser meets end of file at once. For other lists the size leaves the spare byte out.
  std::FILE* f = fmemopen(buffer.data(), leases.size() == 0 ? 1 : leases.size(), "r");
  if (leases.empty()) {
    std::fgetc(f);
  }
  Parsed result;
  {
    // Both captures end inside this block, before an assertion can print. text() puts the
    // descriptor back, and the destructors then find nothing left to restore.
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    result.count = parseStaticLeases(f, *table);
    result.err = err.text();
    result.out = out.text();
  }
  std::fclose(f);
  // The second bound stops a count larger than the table from reading past its end; the count
  // itself is still returned unchanged for the test to compare.
  for (int i = 0; i < result.count && i < MAX_CLIENTCOUNT; ++i) {
    result.hosts.emplace_back((*table)[static_cast<std::size_t>(i)].ip);
  }
  return result;
}

// leases is a std::string so that a case can carry NUL bytes, which a plain C string would end at.
struct LeaseCase {
  const char* name;
  std::string leases;
  std::vector<std::string> hosts;
};

TEST(StaticLeasesTest, TakesTheSecondFieldOfEveryCompleteEntry) {
  const std::string longName(2000, 'n');
  const std::string longMac(2000, 'm');
  // In the NUL case the literal is split after "\0" because "\0100" would be read as the octal
  // escape \010 followed by '0'. Its length of 20 is 11 bytes from the first piece and 9 from the
  // second.
  const LeaseCase cases[] = {
      {"two entries",
       "02:00:00:00:00:01<198.51.100.10<laptop>02:00:00:00:00:02<198.51.100.11<printer>",
       {"198.51.100.10", "198.51.100.11"}},
      {"empty list", "", {}},
      {"no '<' at all", "just some text>and more>", {}},
      {"one '<' only", "02:00:00:00:00:01<198.51.100.10>", {}},
      {"fields after the address are not looked at", "a<198.51.100.12<b<c<d>", {"198.51.100.12"}},
      {"bytes after the last '>' form no entry",
       "a<198.51.100.13<b>a<198.51.100.14<b",
       {"198.51.100.13"}},
      {"empty address is counted", "a<<b>c<198.51.100.15<d>", {"", "198.51.100.15"}},
      {"empty fields around the address", "<198.51.100.16<>", {"198.51.100.16"}},
      {"newline from the firmware before the next entry",
       "a<198.51.100.17<b>\n",
       {"198.51.100.17"}},
      {"19 characters fit", "a<2001:db8:0:0:0:0:12<b>", {"2001:db8:0:0:0:0:12"}},
      {"2,000-byte name after the address",
       "a<198.51.100.18<" + longName + ">x<198.51.100.19<y>",
       {"198.51.100.18", "198.51.100.19"}},
      {"2,000-byte field before the address: passed over, next entry read",
       longMac + "<198.51.100.20<x>m<198.51.100.21<y>",
       {"198.51.100.21"}},
      {"bytes of 128 and above are dropped",
       "\xc3\xa9t\xff<198.51\x80.100.22<caf\xc3\xa9>",
       {"198.51.100.22"}},
      {"NUL bytes are dropped",
       std::string("a\0<198.51.\0"
                   "100.23<b>",
                   20),
       {"198.51.100.23"}},
      {"shell text short enough is kept as it stands", "a<$(touch x);id<b>", {"$(touch x);id"}},
  };
  for (const LeaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse(c.leases);
    EXPECT_EQ(parsed.count, static_cast<int>(c.hosts.size()));
    EXPECT_EQ(parsed.hosts, c.hosts);
    // An empty address is announced too, as "Found host []", so the expected output has one line
    // per counted host.
    std::string lines;
    for (const std::string& host : c.hosts) {
      lines += "Found host [" + host + "]\n";
    }
    EXPECT_EQ(parsed.out, lines);
    // Holds for the entry lost to its 2,000-byte first field as well: that one is passed over
    // silently.
    EXPECT_EQ(parsed.err, "");
  }
}

TEST(StaticLeasesTest, AddressLongerThanAnIpFieldIsPassedOverWithOneDiagnostic) {
  // The first address field has 51 characters and the last 47, both over the limit of 45; the
  // entry between them must still be read.
  const Parsed parsed = parse(
      "a<198.51.100.7;touch /tmp/x;touch /tmp/y;touch /tmp/z<b>c<198.51.100.24<d>"
      "e<0000:0000:0000:0000:0000:ffff:255.255.255.255:0<f>");
  EXPECT_EQ(parsed.count, 1);
  EXPECT_EQ(parsed.hosts, std::vector<std::string>{"198.51.100.24"});
  EXPECT_EQ(parsed.out, "Found host [198.51.100.24]\n");
  // A position of 0 means the diagnostics begin with this text; what follows it is left open.
  EXPECT_EQ(parsed.err.find("[parseStaticLeases] Static host address longer than 45 characters"),
            0u);
  EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 2);  // one line per entry
}

TEST(StaticLeasesTest, HostsBeyondTheTableArePassedOverWithOneDiagnostic) {
  std::string leases;
  for (int i = 0; i < 150; ++i) {
    leases += "m<198.51.100." + std::to_string(i) + "<h>";
  }
  const Parsed parsed = parse(leases);
  EXPECT_EQ(parsed.count, MAX_CLIENTCOUNT);
  EXPECT_EQ(parsed.hosts.front(), "198.51.100.0");
  EXPECT_EQ(parsed.hosts.back(), "198.51.100.100");
  EXPECT_EQ(parsed.err.find("[parseStaticLeases] More than 101 static hosts, the rest passed over"),
            0u);
  EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1);
}

TEST(StaticLeasesTest, OnlyTheIpFieldsOfTheFoundSlotsAreWritten) {
  auto table = std::make_unique<HostTable>();
  // The reset has to come before 42.0 is planted, so that a later change to that value can only
  // come from the parser.
  resetList(*table, MAX_CLIENTCOUNT);
  (*table)[0].bytes_in[3] = 42.0;
  std::string leases = "a<198.51.100.30<b>";
  std::FILE* f = fmemopen(leases.data(), leases.size(), "r");
  {
    FdCapture out(STDOUT_FILENO);
    EXPECT_EQ(parseStaticLeases(f, *table), 1);
  }
  std::fclose(f);
  EXPECT_STREQ((*table)[0].ip, "198.51.100.30");
  EXPECT_EQ((*table)[0].bytes_in[3], 42.0);
  EXPECT_STREQ((*table)[1].ip, "");
}

TEST(StaticLeasesTest, ListCutAtEveryLengthNeverYieldsAPartOfAnAddress) {
  const std::string leases =
      "02:00:00:00:00:01<198.51.100.10<laptop>02:00:00:00:00:02<198.51.100.11<printer>";
  // The first '>' is the 39th character, so shorter cuts hold no complete entry. Length 24, for
  // example, ends in "<198.51", and that piece must not come back as a host.
  for (std::size_t length = 0; length <= leases.size(); ++length) {
    const Parsed parsed = parse(leases.substr(0, length));
    for (const std::string& host : parsed.hosts) {
      EXPECT_TRUE(host == "198.51.100.10" || host == "198.51.100.11") << length << ": " << host;
    }
  }
}

}  // namespace
