#include "router/static_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "mac ipv4 ipv6" per host, empty fields as '-'.
std::vector<std::string> hostsOf(std::string_view text, StaticHostForm form) {
  std::vector<std::string> lines;
  for (const StaticHost& host : parseStaticHosts(text, form)) {
    auto field = [](const std::string& value) { return value.empty() ? "-" : value; };
    lines.push_back(field(host.mac) + " " + field(host.ipv4) + " " + field(host.ipv6));
  }
  return lines;
}

TEST(StaticHostsTest, FirmwareListGivesHardwareAddressAndAddress) {
  EXPECT_EQ(hostsOf("02:00:00:00:00:01<198.51.100.10<laptop>02-00-00-00-00-0A<198.51.100.11<"
                    "printer>nomac<198.51.100.12<x>a<b>00:11:22:33:44:55<2001:db8::12<v6>"
                    "00:11:22:33:44:56<not-an-address<y>trailing<198.51.100.13<",
                    StaticHostForm::kNvram),
            (std::vector<std::string>{"02:00:00:00:00:01 198.51.100.10 -",
                                      "02:00:00:00:00:0a 198.51.100.11 -", "- 198.51.100.12 -",
                                      "00:11:22:33:44:55 - 2001:db8::12"}));
}

TEST(StaticHostsTest, OpenWrtHostSectionsInAnyQuoting) {
  const char* const config = R"(
config dnsmasq
	option domain 'lan'
	option ip '198.51.100.99'

config host
	option name 'laptop'
	option mac '00:11:22:33:44:55 00:11:22:33:44:66'
	option ip '198.51.100.10'

config host 'printer'
	list mac "AA:BB:CC:DD:EE:FF"
	option ip "198.51.100.11"  # the office printer

config host
	option name nomac
	option ip 198.51.100.12

config host
	option name 'no address'
	option mac '00:11:22:33:44:77'

config host
	option ip '198.51.100.300'
)";
  EXPECT_EQ(hostsOf(config, StaticHostForm::kOpenWrt),
            (std::vector<std::string>{"00:11:22:33:44:55 198.51.100.10 -",
                                      "aa:bb:cc:dd:ee:ff 198.51.100.11 -", "- 198.51.100.12 -"}));
  EXPECT_EQ(recogniseStaticHostForm(config), StaticHostForm::kOpenWrt);
}

TEST(StaticHostsTest, DnsmasqHostLinesInAnyOrderWithIpv6InBrackets) {
  const char* const config = R"(# static hosts
dhcp-range=198.51.100.50,198.51.100.150,12h
dhcp-host=00:11:22:33:44:55,198.51.100.10,laptop,infinite
dhcp-host=printer,198.51.100.11
  dhcp-host=00:11:22:33:44:66,set:lan,198.51.100.12,[2001:db8::12],phone,12h
dhcp-host=00:11:22:33:44:77,[2001:db8:0:1:0:0:0:77],tablet
dhcp-host=00:11:22:33:44:88,[::88],suffix-only
dhcp-host=11:22:33:*:*:*,id:client,198.51.100.14,wild
#dhcp-host=00:11:22:33:44:99,198.51.100.15
dhcp-host=laptop2,ignore
)";
  EXPECT_EQ(
      hostsOf(config, StaticHostForm::kDnsmasq),
      (std::vector<std::string>{"00:11:22:33:44:55 198.51.100.10 -", "- 198.51.100.11 -",
                                "00:11:22:33:44:66 198.51.100.12 2001:db8::12",
                                "00:11:22:33:44:77 - 2001:db8:0:1:0:0:0:77", "- 198.51.100.14 -"}));
  EXPECT_EQ(recogniseStaticHostForm(config), StaticHostForm::kDnsmasq);
}

TEST(StaticHostsTest, AFileOfNeitherFormIsNotRecognised) {
  for (const char* text : {"", "# nothing\n", "config dnsmasq\n\toption ip '1.2.3.4'\n",
                           "dhcp-range=198.51.100.50,198.51.100.150\n", "xdhcp-host=a,1.2.3.4"}) {
    EXPECT_EQ(recogniseStaticHostForm(text), std::nullopt) << text;
  }
}

TEST(StaticHostsTest, AddressesOfEitherFamilyUpToTheLongestText) {
  EXPECT_TRUE(isIpv4Address("198.51.100.10"));
  EXPECT_FALSE(isIpv4Address("198.51.100.10/32"));
  EXPECT_FALSE(isIpv4Address("198.51.100"));
  EXPECT_TRUE(isIpv6Address("2001:db8::1"));
  EXPECT_TRUE(isIpv6Address("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"));  // 45 characters
  EXPECT_FALSE(isIpv6Address("2001:db8::1%eth0"));
  EXPECT_FALSE(isIpv6Address("[2001:db8::1]"));
}

}  // namespace
