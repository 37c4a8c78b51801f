/*
 * Checks how the rows of a reading get their hardware addresses, and how the tables
 * deviceaddresses and devices are filled along the way. A test sets what the sources know (learnt
 * pairs, static hosts, neighbour table, leases, resolver), passes rows to place(), and compares
 * the returned rows and the two tables. The fixture's lambdas count neighbour reads and log
 * resolver questions, so the tests also pin down what must not be asked. Where a test calls
 * place() several times, the tables carry over what the earlier calls stored, and the facts stay
 * as they are until the test changes them.
 */
#include "reading/devices_stage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "reading/record.h"
#include "support/capture.h"

namespace {

// One hardware address for each source, so the value that ends up in a row or a table tells which
// source decided. They are in lower case, the form the stage is expected to store.
constexpr const char* kLearnt = "00:00:5e:00:53:01";
constexpr const char* kStatic = "00:00:5e:00:53:02";
constexpr const char* kNeighbour = "00:00:5e:00:53:03";
constexpr const char* kLeased = "00:00:5e:00:53:04";
constexpr const char* kStored = "00:00:5e:00:53:05";

// The defaults count traffic, which makes the address seen; passing 0, 0 gives the row of an idle
// address.
UsageRow counted(const std::string& host, Bytes in = 100, Bytes out = 10) {
  return UsageRow{"", host, in, out};
}

// facts_ points at statics_, and its lambdas read neighbours_ and names_ through this at the time
// of the call. A test can therefore change those members between two calls of place() without
// building facts_ again; learnt, leases and withoutEthernet are set on facts_ itself.
class DevicesStageTest : public DatabaseTest {
 protected:
  DevicesStageTest() {
    facts_.statics = &statics_;
    facts_.neighbours = [this]() -> std::optional<std::vector<Neighbour>> {
      // Counted before the answer is given, so a table that cannot be read counts as asked too.
      ++neighbourReads_;
      return neighbours_;
    };
    facts_.resolve = [this](const std::string& address) -> std::optional<std::string> {
      // Logged before the lookup: a question that finds no name is a question all the same.
      asked_.push_back(address);
      const auto found = names_.find(address);
      return found != names_.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
  }

  // The stage over rows at moment; fails the test when it fails.
  std::vector<UsageRow> place(std::vector<UsageRow> rows, std::time_t moment = 1000) {
    // The database is opened anew for each call, so what one reading knows of an earlier one comes
    // from the tables.
    Database db = openDatabase();
    // The stage writes the hardware addresses into rows in place; as the parameter is a copy, the
    // caller gets them through the return value.
    const WriteOutcome outcome = placeDevices(db, moment, facts_, rows);
    EXPECT_EQ(outcome.failedStatements, 0);
    return rows;
  }
  static std::vector<std::string> macsOf(const std::vector<UsageRow>& rows) {
    std::vector<std::string> macs;
    for (const UsageRow& row : rows) {
      macs.push_back(row.host + " " + row.mac);
    }
    return macs;
  }
  std::vector<std::string> addresses() const {
    return select(
        "SELECT address, family, mac, no_ethernet, last_seen FROM deviceaddresses ORDER BY "
        "address;");
  }
  std::vector<std::string> devices() const {
    return select("SELECT mac, name FROM devices ORDER BY mac;");
  }

  StaticDevices statics_;
  // An empty vector is a table that was read and holds nothing; nullopt is a table that could not
  // be read.
  std::optional<std::vector<Neighbour>> neighbours_ = std::vector<Neighbour>{};
  std::map<std::string, std::string> names_;
  DeviceFacts facts_;
  int neighbourReads_ = 0;
  std::vector<std::string> asked_;
};

// Each address knows its hardware address from one source less than the one before: the first
// source that knows it decides.
TEST_F(DevicesStageTest, AnAddressTakesItsHardwareAddressFromTheFirstSourceThatKnowsIt) {
  // The first five addresses are stored with last_seen 1, so the 1000 expected below shows that
  // this reading saw them. The sixth is known to no source.
  exec("INSERT INTO deviceaddresses VALUES ('198.51.100.10', 'ipv4', '" + std::string(kStored) +
       "', 0, 1, 1), ('198.51.100.11', 'ipv4', '" + kStored +
       "', 0, 1, 1), ('198.51.100.12', 'ipv4', '" + kStored +
       "', 0, 1, 1), ('198.51.100.13', 'ipv4', '" + kStored +
       "', 0, 1, 1), ('198.51.100.14', 'ipv4', '" + kStored + "', 0, 1, 1);");
  const std::vector<std::string> all = {"198.51.100.10", "198.51.100.11", "198.51.100.12",
                                        "198.51.100.13", "198.51.100.14", "198.51.100.15"};
  // In upper case here and in lower case in the expected row: the stage has to bring it to one
  // form.
  facts_.learnt = {{"00:00:5E:00:53:01", "198.51.100.10"}};
  for (std::size_t i = 0; i < 2; ++i) {
    statics_.macOfAddress[all[i]] = kStatic;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    neighbours_->push_back(Neighbour{all[i], kNeighbour});
  }
  for (std::size_t i = 0; i < 4; ++i) {
    facts_.leases.push_back(Lease{all[i], kLeased, ""});
  }
  std::vector<UsageRow> rows;
  for (const std::string& host : all) {
    rows.push_back(counted(host));
  }
  EXPECT_EQ(macsOf(place(rows)),
            (std::vector<std::string>{
                "198.51.100.10 00:00:5e:00:53:01", "198.51.100.11 00:00:5e:00:53:02",
                "198.51.100.12 00:00:5e:00:53:03", "198.51.100.13 00:00:5e:00:53:04",
                "198.51.100.14 00:00:5e:00:53:05", "198.51.100.15 "}));
  // Four addresses, .12 to .15, are neither learnt nor static, yet one read of the table serves
  // them all.
  EXPECT_EQ(neighbourReads_, 1);
  // What was decided also replaces what was stored: .10 to .13 leave kStored behind, and only .14
  // keeps it.
  EXPECT_EQ(addresses(), (std::vector<std::string>{"198.51.100.10|ipv4|00:00:5e:00:53:01|0|1000",
                                                   "198.51.100.11|ipv4|00:00:5e:00:53:02|0|1000",
                                                   "198.51.100.12|ipv4|00:00:5e:00:53:03|0|1000",
                                                   "198.51.100.13|ipv4|00:00:5e:00:53:04|0|1000",
                                                   "198.51.100.14|ipv4|00:00:5e:00:53:05|0|1000",
                                                   "198.51.100.15|ipv4||0|1000"}));
  // Devices are the hardware addresses; an address without one is stored, as no device.
  EXPECT_EQ(devices(), (std::vector<std::string>{"00:00:5e:00:53:01|", "00:00:5e:00:53:02|",
                                                 "00:00:5e:00:53:03|", "00:00:5e:00:53:04|",
                                                 "00:00:5e:00:53:05|"}));
}

// Learnt addresses and static hosts come before the neighbour table, so where they settle the seen
// addresses the table need not be read.
TEST_F(DevicesStageTest, TheNeighbourTableIsAskedOnlyForASeenAddressWithoutAHardwareAddress) {
  statics_.macOfAddress["198.51.100.10"] = kStatic;
  facts_.learnt = {{kLearnt, "2001:db8:1::10"}};
  // An idle address without one asks nothing either: it is not seen.
  place({counted("198.51.100.10"), counted("2001:db8:1::10"), counted("198.51.100.11", 0, 0)});
  EXPECT_EQ(neighbourReads_, 0);
  // One that counted traffic asks, once for all.
  neighbours_ =
      std::vector<Neighbour>{{"198.51.100.12", kNeighbour}, {"2001:db8:1::12", kNeighbour}};
  const std::vector<UsageRow> rows =
      place({counted("198.51.100.12"), counted("2001:db8:1::12"), counted("198.51.100.11", 0, 0)});
  EXPECT_EQ(neighbourReads_, 1);
  EXPECT_EQ(macsOf(rows),
            (std::vector<std::string>{"198.51.100.12 00:00:5e:00:53:03",
                                      "2001:db8:1::12 00:00:5e:00:53:03", "198.51.100.11 "}));
  // A table that cannot be read leaves the leases and what is stored.
  neighbours_ = std::nullopt;
  facts_.leases = {{"198.51.100.13", kLeased, "tv"}};
  EXPECT_EQ(macsOf(place({counted("198.51.100.13"), counted("198.51.100.12")}, 2000)),
            (std::vector<std::string>{"198.51.100.13 00:00:5e:00:53:04",
                                      "198.51.100.12 00:00:5e:00:53:03"}));
}

// The first five cases step down the order of the sources, while lower ones still offer other
// names where there are any, so the name in the table tells which source won.
TEST_F(DevicesStageTest, ADeviceIsNamedByTheStaticHostsThenTheLeasesThenTheResolver) {
  const struct {
    const char* what;
    std::map<std::string, std::string> staticByMac;
    std::map<std::string, std::string> staticByAddress;
    std::vector<Lease> leases;
    std::map<std::string, std::string> resolved;
    const char* name;
  } cases[] = {
      {"static by hardware address",
       {{kLearnt, "s-mac"}},
       {{"2001:db8:1::10", "s-address"}},
       {{"198.51.100.10", kLearnt, "l-mac"}},
       {{"198.51.100.10", "r"}},
       "s-mac"},
      {"static by address",
       {},
       {{"2001:db8:1::10", "s-address"}},
       {{"198.51.100.10", kLearnt, "l-mac"}},
       {{"198.51.100.10", "r"}},
       "s-address"},
      {"lease by hardware address",
       {},
       {},
       {{"198.51.100.99", kLearnt, "l-mac"}, {"2001:db8:1::10", "", "l-address"}},
       {{"198.51.100.10", "r"}},
       "l-mac"},
      {"lease by address",
       {},
       {},
       {{"2001:db8:1::10", "", "l-address"}},
       {{"198.51.100.10", "r"}},
       "l-address"},
      {"resolver", {}, {}, {{"198.51.100.10", kLearnt, ""}}, {{"2001:db8:1::10", "r6"}}, "r6"},
      // Names no one could show: too long, control characters, an address.
      {"unusable names",
       {{kLearnt, std::string(254, 'x')}},
       {{"198.51.100.10", "a\tb"}},
       {{"198.51.100.10", kLearnt, "198.51.100.10"}},
       {},
       ""},
      {"none", {}, {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A name or an address left over from the case before would change the outcome, as the
    // resolver is asked about new addresses only.
    exec("DELETE FROM devices; DELETE FROM deviceaddresses;");
    statics_.nameOfMac = c.staticByMac;
    statics_.nameOfAddress = c.staticByAddress;
    facts_.leases = c.leases;
    names_ = c.resolved;
    // Both addresses belong to one device, so a name found for either of them names it: "static by
    // address" matches the IPv6 one alone.
    facts_.learnt = {{kLearnt, "198.51.100.10"}, {kLearnt, "2001:db8:1::10"}};
    place({counted("2001:db8:1::10"), counted("198.51.100.10")});
    EXPECT_EQ(devices(), std::vector<std::string>{std::string(kLearnt) + "|" + c.name});
  }
}

// Walks one device through five readings. Each builds on the addresses and the name stored so far,
// so the order of the steps matters.
TEST_F(DevicesStageTest, TheResolverIsAskedOnceForEachNewAddressOfADeviceWithoutAName) {
  facts_.learnt = {{kLearnt, "2001:db8:1::a"}, {kLearnt, "2001:db8:1::b"},
                   {kLearnt, "2001:db8:1::c"}, {kLearnt, "2001:db8:1::d"},
                   {kLearnt, "2001:db8:1::e"}, {kLearnt, "198.51.100.10"}};
  // IPv4 first, then in the rows' order, at most four in a reading.
  place({counted("2001:db8:1::a"), counted("2001:db8:1::b"), counted("2001:db8:1::c"),
         counted("2001:db8:1::d"), counted("2001:db8:1::e"), counted("198.51.100.10")});
  // names_ is empty, so all four questions fail. The limit counts questions and not names found:
  // 2001:db8:1::d and 2001:db8:1::e go unasked.
  EXPECT_EQ(asked_, (std::vector<std::string>{"198.51.100.10", "2001:db8:1::a", "2001:db8:1::b",
                                              "2001:db8:1::c"}));
  EXPECT_EQ(devices(), std::vector<std::string>{std::string(kLearnt) + "|"});
  // Next time only an address no reading had seen is asked, and its name sticks.
  asked_.clear();
  facts_.learnt.emplace_back(kLearnt, "2001:db8:1::f");
  // The name for 2001:db8:1::a would show up in devices if a seen address were asked again.
  // 2001:db8:1::e was left out by the limit, but it is seen by now and is not asked either.
  names_ = {{"2001:db8:1::a", "never-asked"}, {"2001:db8:1::f", "laptop.lan"}};
  place({counted("2001:db8:1::a"), counted("2001:db8:1::e"), counted("2001:db8:1::f")}, 2000);
  EXPECT_EQ(asked_, (std::vector<std::string>{"2001:db8:1::f"}));
  EXPECT_EQ(devices(), std::vector<std::string>{std::string(kLearnt) + "|laptop.lan"});
  // A device with a name asks no more, and a resolver's name never replaces a lease's.
  asked_.clear();
  // The address is new, but its device is already called laptop.lan.
  facts_.learnt.emplace_back(kLearnt, "2001:db8:1::1:1");
  place({counted("2001:db8:1::1:1")}, 3000);
  EXPECT_EQ(asked_, std::vector<std::string>{});
  // A lease outranks the resolver, so laptop replaces the stored laptop.lan.
  facts_.leases = {{"2001:db8:1::1:1", "", "laptop"}};
  place({counted("2001:db8:1::1:1")}, 4000);
  facts_.leases.clear();
  // With the lease gone the stored laptop still counts as a name: the new address raises no
  // question, and other-name must not appear.
  facts_.learnt.emplace_back(kLearnt, "2001:db8:1::1:2");
  names_ = {{"2001:db8:1::1:2", "other-name"}};
  place({counted("2001:db8:1::1:2")}, 5000);
  EXPECT_EQ(asked_, std::vector<std::string>{});
  EXPECT_EQ(devices(), std::vector<std::string>{std::string(kLearnt) + "|laptop"});
}

TEST_F(DevicesStageTest, OnlyAddressesThatCountedTrafficAreSeenAndOtherIsNoDevice) {
  facts_.learnt = {{kLearnt, "198.51.100.10"}};
  place({counted("198.51.100.10")});
  asked_.clear();
  // An idle reading of the address: its row gets the stored device, and nothing is seen.
  facts_.learnt.clear();
  // The last three rows did count traffic, but "other", a network and a host name are not single
  // addresses, so none of them may be stored.
  std::vector<UsageRow> rows = place({counted("198.51.100.10", 0, 0), counted("other", 500, 50),
                                      counted("198.51.100.0/24"), counted("host.example")},
                                     2000);
  EXPECT_EQ(macsOf(rows), (std::vector<std::string>{"198.51.100.10 00:00:5e:00:53:01", "other ",
                                                    "198.51.100.0/24 ", "host.example "}));
  // last_seen remains 1000, the moment of the reading that counted traffic, and does not move to
  // 2000.
  EXPECT_EQ(addresses(), std::vector<std::string>{"198.51.100.10|ipv4|00:00:5e:00:53:01|0|1000"});
  EXPECT_EQ(neighbourReads_, 0);
  EXPECT_EQ(asked_, std::vector<std::string>{});
}

// The mark of having no Ethernet header outranks the neighbour table and the static hosts: both
// know this address here, and neither is used.
TEST_F(DevicesStageTest, AnAddressSeenWithoutAnEthernetHeaderIsADeviceOfItsOwn) {
  // Written in upper case, while the row has lower case: the two must still match.
  facts_.withoutEthernet = {"2001:DB8:9::1"};
  neighbours_ = std::vector<Neighbour>{{"2001:db8:9::1", kNeighbour}};
  statics_.macOfAddress["2001:db8:9::1"] = kStatic;
  const std::vector<UsageRow> rows = place({counted("2001:db8:9::1")});
  EXPECT_EQ(macsOf(rows), std::vector<std::string>{"2001:db8:9::1 "});
  // The fourth field, no_ethernet, is 1. That tells this address from one whose hardware address
  // is merely unknown, which has 0.
  EXPECT_EQ(addresses(), std::vector<std::string>{"2001:db8:9::1|ipv6||1|1000"});
  EXPECT_EQ(devices(), std::vector<std::string>{});
  EXPECT_EQ(neighbourReads_, 0);
  // The packet path learning its hardware address later makes it a device.
  facts_.withoutEthernet.clear();
  facts_.learnt = {{kLearnt, "2001:db8:9::1"}};
  place({counted("2001:db8:9::1")}, 2000);
  // The mark is taken back as the hardware address comes in: no_ethernet returns to 0.
  EXPECT_EQ(addresses(), std::vector<std::string>{"2001:db8:9::1|ipv6|00:00:5e:00:53:01|0|2000"});
}

// Calls placeDevices directly, since place() expects an outcome without failed statements. A stage
// that could not read what is stored must give an outcome that does not count as a stored reading.
TEST_F(DevicesStageTest, AFailedReadFailsTheStage) {
  exec("DROP TABLE deviceaddresses;");
  Database db = openDatabase();
  std::vector<UsageRow> rows = {counted("198.51.100.10")};
  // Set up before the call, because the SQL error is looked for on standard output.
  FdCapture out(STDOUT_FILENO);
  const WriteOutcome outcome = placeDevices(db, 1000, facts_, rows);
  EXPECT_FALSE(readingStored(outcome));
  EXPECT_NE(out.text().find("SQL error: no such table: deviceaddresses"), std::string::npos)
      << out.text();
}

}  // namespace
