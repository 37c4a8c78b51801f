/*
 * Feeds router configuration text in the forms kNvram, kOpenWrt and kDnsmasq to parseStaticHosts
 * and compares the hosts it returns. hostsOf flattens the result to one line per host, so a single
 * comparison covers fields, order and count. Tests that pass a third argument also check which
 * address fields were turned down. recogniseStaticHostForm must tell the OpenWrt and dnsmasq forms
 * from the text alone.
 */
#include "router/static_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "mac ipv4 ipv6 name" per host, empty fields as '-'.
std::vector<std::string> hostsOf(std::string_view text, StaticHostForm form) {
  std::vector<std::string> lines;
  for (const StaticHost& host : parseStaticHosts(text, form)) {
    // One branch is a literal and the other a std::string, so the result is a std::string and the
    // + chain below joins text, not pointers.
    auto field = [](const std::string& value) { return value.empty() ? "-" : value; };
    lines.push_back(field(host.mac) + " " + field(host.ipv4) + " " + field(host.ipv6) + " " +
                    field(host.name));
  }
  return lines;
}

// An entry needs a valid second field and its closing '>': "a<b>", "1>" and the unclosed
// "trailing" entry give no host. A bad hardware address costs only that field, so "nomac" becomes
// '-'. Of two hardware addresses the first is kept, and dashes and capitals are normalised.
TEST(StaticHostsTest, FirmwareListGivesHardwareAddressAndAddress) {
  EXPECT_EQ(hostsOf("02:00:00:00:00:01<198.51.100.10<laptop>02-00-00-00-00-0A<198.51.100.11<"
                    "printer>nomac<198.51.100.12<x>a<b>00:11:22:33:44:55<2001:DB8:0::12<v6>"
                    "00:11:22:33:44:56<not-an-address<y>02:00:00:00:00:0b,02:00:00:00:00:0c<"
                    "198.51.100.14<two-macs<1>trailing<198.51.100.13<",
                    StaticHostForm::kNvram),
            (std::vector<std::string>{"02:00:00:00:00:01 198.51.100.10 - laptop",
                                      "02:00:00:00:00:0a 198.51.100.11 - printer",
                                      "- 198.51.100.12 - x", "00:11:22:33:44:55 - 2001:db8::12 v6",
                                      "02:00:00:00:00:0b 198.51.100.14 - two-macs"}));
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

config host
	option mac '00:11:22:33:44:88'
	option ip '2001:DB8::0:88'
)";
  EXPECT_EQ(hostsOf(config, StaticHostForm::kOpenWrt),
            (std::vector<std::string>{
                "00:11:22:33:44:55 198.51.100.10 - laptop", "aa:bb:cc:dd:ee:ff 198.51.100.11 - -",
                "- 198.51.100.12 - nomac", "00:11:22:33:44:88 - 2001:db8::88 -"}));
  // Only what is no address of either family is refused.
  std::vector<std::string> refused;
  parseStaticHosts(config, StaticHostForm::kOpenWrt, &refused);
  EXPECT_EQ(refused, std::vector<std::string>{"198.51.100.300"});
  EXPECT_EQ(recogniseStaticHostForm(config), StaticHostForm::kOpenWrt);
}

// Fields are told apart by their shape, not their position: 3600, 45m and 1w are not taken as
// names. A wildcard hardware address becomes '-', while a line with only the suffix [::88] or with
// no address gives no host.
TEST(StaticHostsTest, DnsmasqHostLinesInAnyOrderWithIpv6InBrackets) {
  const char* const config = R"(# static hosts
dhcp-range=198.51.100.50,198.51.100.150,12h
dhcp-host=00:11:22:33:44:55,198.51.100.10,laptop,infinite
dhcp-host=printer,198.51.100.11
  dhcp-host=00:11:22:33:44:66,set:lan,198.51.100.12,[2001:db8::12],phone,12h
dhcp-host=00:11:22:33:44:77,[2001:DB8:0:1:0:0:0:77],tablet
dhcp-host=00:11:22:33:44:88,[::88],suffix-only
dhcp-host=11:22:33:*:*:*,id:client,198.51.100.14,wild
#dhcp-host=00:11:22:33:44:99,198.51.100.15
dhcp-host=laptop2,ignore
dhcp-host=00:11:22:33:44:99,198.51.100.15,45m
dhcp-host=198.51.100.16,3600,guest-tv,1w
)";
  EXPECT_EQ(hostsOf(config, StaticHostForm::kDnsmasq),
            (std::vector<std::string>{
                "00:11:22:33:44:55 198.51.100.10 - laptop", "- 198.51.100.11 - printer",
                "00:11:22:33:44:66 198.51.100.12 2001:db8::12 phone",
                "00:11:22:33:44:77 - 2001:db8:0:1::77 tablet", "- 198.51.100.14 - wild",
                "00:11:22:33:44:99 198.51.100.15 - -", "- 198.51.100.16 - guest-tv"}));
  // Names, tags, client ids, lease times, wildcards and a host part are no address to refuse.
  std::vector<std::string> refused;
  parseStaticHosts(config, StaticHostForm::kDnsmasq, &refused);
  EXPECT_EQ(refused, std::vector<std::string>{});
  EXPECT_EQ(recogniseStaticHostForm(config), StaticHostForm::kDnsmasq);
}

TEST(StaticHostsTest, AFileOfNeitherFormIsNotRecognised) {
  // The keyword alone decides: an ip option outside a host section, or dhcp-host with a letter
  // before it, is not enough.
  for (const char* text : {"", "# nothing\n", "config dnsmasq\n\toption ip '1.2.3.4'\n",
                           "dhcp-range=198.51.100.50,198.51.100.150\n", "xdhcp-host=a,1.2.3.4"}) {
    EXPECT_EQ(recogniseStaticHostForm(text), std::nullopt) << text;
  }
}

TEST(StaticHostsTest, AddressFieldsThatAreNoAddressAreNamed) {
  std::vector<std::string> refused;
  // Of four entries one has an address. The empty field of "b" gives no host either, but is not
  // listed as refused.
  EXPECT_EQ(parseStaticHosts("m<;touch pwned<a>m<<b>m<198.51.100.10<c>m<host.example<d>",
                             StaticHostForm::kNvram, &refused)
                .size(),
            1u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(refused, (std::vector<std::string>{";touch pwned", "host.example"}));
  // Emptied so that the next comparison sees only what the second call reports.
  refused.clear();
  EXPECT_TRUE(parseStaticHosts("config host\n\toption ip '198.51.100.300'\n",
                               StaticHostForm::kOpenWrt, &refused)
                  .empty());
  EXPECT_EQ(refused, std::vector<std::string>{"198.51.100.300"});
}

}  // namespace
