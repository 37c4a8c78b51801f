/*
 * Checks how the device and address sightings of one reading are merged into the rows that earlier
 * readings left, and how stored rows are looked up again. store() hands the sightings to
 * storeDevices on a connection that closes when it returns; addresses() and devices() then read
 * both tables back as text through a separate connection, so they see what reached the file. The
 * longest test plays readings in order on one file and compares whole tables; the others cover
 * lookups through DeviceStore and a write stopped by a refused row.
 */
#include "database/devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "support/capture.h"

namespace {

class DevicesTest : public DatabaseTest {
 protected:
  WriteOutcome store(std::time_t moment, const std::vector<AddressSighting>& addresses,
                     const std::vector<DeviceSighting>& devices) {
    // db is destroyed on return, so this connection is closed before the next select() opens its
    // own.
    Database db = openDatabase();
    return storeDevices(db, moment, addresses, devices);
  }
  std::vector<std::string> addresses() const {
    return select(
        "SELECT address, family, mac, no_ethernet, first_seen, last_seen FROM deviceaddresses "
        "ORDER BY address;");
  }
  std::vector<std::string> devices() const {
    return select("SELECT mac, name, first_seen, last_seen FROM devices ORDER BY mac;");
  }
};

constexpr const char* kPhone = "da:a1:19:6b:2e:4f";
constexpr const char* kLaptop = "00:00:5e:00:53:01";

// Readings one after another, each checked against both tables.
TEST_F(DevicesTest, EachReadingMovesLastSeenAndKeepsWhatALaterSourceLacks) {
  // The entries build on one another: the rows expected after a reading are the full contents of
  // both tables, including rows that the reading did not touch. An entry inserted or moved changes
  // what the later ones must expect.
  const struct Reading {
    std::time_t moment;
    std::vector<AddressSighting> addresses;
    std::vector<DeviceSighting> devices;
    std::vector<std::string> addressRows;
    std::vector<std::string> deviceRows;
  } readings[] = {
      // The first sighting: first and last seen are the reading's moment. One address's device
      // is not known yet.
      {1000,
       {{"198.51.100.10", "ipv4", kLaptop, false}, {"2001:db8:1::10", "ipv6", "", false}},
       {{kLaptop, "laptop", false}},
       {"198.51.100.10|ipv4|00:00:5e:00:53:01|0|1000|1000", "2001:db8:1::10|ipv6||0|1000|1000"},
       {"00:00:5e:00:53:01|laptop|1000|1000"}},
      // The MAC is learnt later; the device's name stays when this reading finds none.
      {1060,
       {{"2001:db8:1::10", "ipv6", kLaptop, false}},
       {{kLaptop, "", false}},
       {"198.51.100.10|ipv4|00:00:5e:00:53:01|0|1000|1000",
        "2001:db8:1::10|ipv6|00:00:5e:00:53:01|0|1000|1060"},
       {"00:00:5e:00:53:01|laptop|1000|1060"}},
      // A source without the MAC keeps the known one; a renamed device takes its new name; a
      // resolver's name fills an empty name only.
      {1120,
       {{"2001:db8:1::10", "ipv6", "", false}, {"198.51.100.11", "ipv4", kPhone, false}},
       {{kLaptop, "work-laptop", false}, {kPhone, "phone.lan", true}},
       {"198.51.100.10|ipv4|00:00:5e:00:53:01|0|1000|1000",
        "198.51.100.11|ipv4|da:a1:19:6b:2e:4f|0|1120|1120",
        "2001:db8:1::10|ipv6|00:00:5e:00:53:01|0|1000|1120"},
       {"00:00:5e:00:53:01|work-laptop|1000|1120", "da:a1:19:6b:2e:4f|phone.lan|1120|1120"}},
      {1180,
       {},
       {{kLaptop, "resolved.lan", true}, {kPhone, "phone", false}},
       {"198.51.100.10|ipv4|00:00:5e:00:53:01|0|1000|1000",
        "198.51.100.11|ipv4|da:a1:19:6b:2e:4f|0|1120|1120",
        "2001:db8:1::10|ipv6|00:00:5e:00:53:01|0|1000|1120"},
       {"00:00:5e:00:53:01|work-laptop|1000|1180", "da:a1:19:6b:2e:4f|phone|1120|1180"}},
      // An address now seen without an Ethernet header is a device of its own; a clock set back
      // moves no last seen back.
      {900,
       {{"198.51.100.10", "ipv4", "", true}},
       {},
       {"198.51.100.10|ipv4||1|1000|1000", "198.51.100.11|ipv4|da:a1:19:6b:2e:4f|0|1120|1120",
        "2001:db8:1::10|ipv6|00:00:5e:00:53:01|0|1000|1120"},
       {"00:00:5e:00:53:01|work-laptop|1000|1180", "da:a1:19:6b:2e:4f|phone|1120|1180"}},
      // Its flag stays while no source knows better, and goes with a hardware address.
      {1240,
       {{"198.51.100.10", "ipv4", "", false}},
       {},
       {"198.51.100.10|ipv4||1|1000|1240", "198.51.100.11|ipv4|da:a1:19:6b:2e:4f|0|1120|1120",
        "2001:db8:1::10|ipv6|00:00:5e:00:53:01|0|1000|1120"},
       {"00:00:5e:00:53:01|work-laptop|1000|1180", "da:a1:19:6b:2e:4f|phone|1120|1180"}},
      {1300,
       {{"198.51.100.10", "ipv4", kPhone, false}},
       {{kPhone, "", false}},
       {"198.51.100.10|ipv4|da:a1:19:6b:2e:4f|0|1000|1300",
        "198.51.100.11|ipv4|da:a1:19:6b:2e:4f|0|1120|1120",
        "2001:db8:1::10|ipv6|00:00:5e:00:53:01|0|1000|1120"},
       {"00:00:5e:00:53:01|work-laptop|1000|1180", "da:a1:19:6b:2e:4f|phone|1120|1300"}},
  };
  for (const Reading& reading : readings) {
    SCOPED_TRACE(reading.moment);
    const WriteOutcome outcome = store(reading.moment, reading.addresses, reading.devices);
    EXPECT_EQ(outcome.failedStatements, 0);
    // Sightings are counted even where they change little: the reading at 1120 has two addresses
    // and two devices and must report 4, and the one at 900, older than the stored last seen of
    // 1000, still reports 1.
    EXPECT_EQ(outcome.rows, static_cast<int>(reading.addresses.size() + reading.devices.size()));
    EXPECT_EQ(addresses(), reading.addressRows);
    EXPECT_EQ(devices(), reading.deviceRows);
  }
}

TEST_F(DevicesTest, StoreReadsBackWhatIsStoredAndNothingForTheRest) {
  store(1000, {{"198.51.100.10", "ipv4", kLaptop, false}, {"198.51.100.12", "ipv4", "", true}},
        {{kLaptop, "laptop", false}});
  Database db = openDatabase();
  DeviceStore stored(db);
  std::optional<StoredAddress> address;
  std::optional<std::string> name;
  std::string error;
  // The return value says whether the lookup ran, and the optional whether a row was found; an
  // unknown address therefore gives true with an empty optional, not an error.
  ASSERT_TRUE(stored.address("198.51.100.10", address, &error)) << error;
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->mac, kLaptop);
  EXPECT_FALSE(address->noEthernet);
  ASSERT_TRUE(stored.address("198.51.100.12", address, &error)) << error;
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->mac, "");
  EXPECT_TRUE(address->noEthernet);
  ASSERT_TRUE(stored.address("198.51.100.13", address, &error)) << error;
  EXPECT_FALSE(address.has_value());
  ASSERT_TRUE(stored.name(kLaptop, name, &error)) << error;
  EXPECT_EQ(name, "laptop");
  ASSERT_TRUE(stored.name(kPhone, name, &error)) << error;
  EXPECT_EQ(name, std::nullopt);
}

TEST_F(DevicesTest, AFailedStatementIsSaidAndEndsTheWrite) {
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON deviceaddresses WHEN NEW.address = '198.51.100.11' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  FdCapture out(STDOUT_FILENO);
  const WriteOutcome outcome = store(1000,
                                     {{"198.51.100.10", "ipv4", kLaptop, false},
                                      {"198.51.100.11", "ipv4", kLaptop, false},
                                      {"198.51.100.12", "ipv4", kLaptop, false}},
                                     {{kLaptop, "laptop", false}});
  EXPECT_EQ(out.text(), "SQL error: refused\n");
  EXPECT_EQ(outcome.failedStatements, 1);
  EXPECT_EQ(outcome.rows, 1);
  EXPECT_EQ(devices(), std::vector<std::string>{});
  // Reads of a file without the tables fail with the reason.
  exec("DROP TABLE deviceaddresses;");
  Database db = openDatabase();
  DeviceStore stored(db);
  std::optional<StoredAddress> address;
  std::string error;
  EXPECT_FALSE(stored.address("198.51.100.10", address, &error));
  EXPECT_NE(error.find("no such table"), std::string::npos) << error;
}

}  // namespace
