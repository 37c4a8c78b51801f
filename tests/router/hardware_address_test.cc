#include "router/hardware_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HardwareAddressTest, TakesBothSeparatorsInAnyCaseAndRefusesEveryOtherForm) {
  const struct {
    const char* text;
    std::optional<std::string> stored;
  } cases[] = {
      {"00:11:22:33:44:55", "00:11:22:33:44:55"},
      {"AA-BB-CC-DD-EE-0F", "aa:bb:cc:dd:ee:0f"},
      {"aA:bB:cC:dD:eE:fF", "aa:bb:cc:dd:ee:ff"},
      // dnsmasq's wildcard names no single device.
      {"11:22:33:*:*:*", std::nullopt},
      {"0:11:22:33:44:55", std::nullopt},
      {"00:11:22:33:44:5", std::nullopt},
      {"00:11:22:33:44:55:66", std::nullopt},
      {"00112233445566", std::nullopt},
      {"00:11:22:33:44:5g", std::nullopt},
      {"00.11.22.33.44.55", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hardwareAddress(c.text), c.stored) << c.text;
  }
}

TEST(HardwareAddressTest, TheLocallyAdministeredBitMarksARandomisedAddress) {
  const struct {
    const char* mac;
    bool randomised;
    bool device;
  } cases[] = {
      {"00:00:5e:00:53:01", false, true},  // a maker's (universal) address
      {"02:00:00:00:00:01", true, true},   // the bit alone
      {"da:a1:19:6b:2e:4f", true, true},   // as a phone picks one per network
      {"6e:8a:be:ab:6b:54", true, true},   // a veth pair's random address
      {"fc:00:00:00:00:01", false, true},
      {"01:00:5e:00:00:01", false, false},  // IPv4 multicast: a group, no device
      {"33:33:00:00:00:01", true, false},   // IPv6 multicast
      {"ff:ff:ff:ff:ff:ff", true, false},   // broadcast
      {"00:00:00:00:00:00", false, false},
      {"not a mac", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRandomisedMac(c.mac), c.randomised) << c.mac;
    EXPECT_EQ(isDeviceMac(c.mac), c.device) << c.mac;
  }
}

}  // namespace
