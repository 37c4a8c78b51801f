#include "router/dhcp_leases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/temp_dir.h"

// Failures show the values.
void PrintTo(const Lease& lease, std::ostream* out) {
  *out << lease.address << " " << lease.mac << " " << lease.name;
}

namespace {

// dnsmasq 2.90's lease file: IPv4 leases with and without a name, a client that is no Ethernet
// device (its hardware type written before the address), then the server's DUID and IPv6
// leases, whose second field is the IAID.
constexpr const char* kDnsmasqLeases =
    "1767312000 00:00:5e:00:53:21 198.51.100.150 phone 01:00:00:5e:00:53:21\n"
    "0 02:00:00:00:00:01 198.51.100.10 lanhost *\n"
    "1767312000 00:00:5E:00:53:22 198.51.100.151 * *\n"
    "1767312000 06-00:00:5e:00:53:23 198.51.100.152 token-ring *\n"
    "1767312000 00:00:5e:00:53:24 198.51.100.300 bad-address *\n"
    "garbage\n"
    "duid 00:01:00:01:2c:5e:6f:10:00:00:5e:00:53:01\n"
    "1767312000 1234567 2001:DB8:1:0::150 phone 00:01:00:01:2c:5e:70:00:00:00:5e:00:53:21\n"
    "1767312000 7654321 2001:db8:1::151 * 00:03:00:01:00:00:5e:00:53:22\n";

TEST(DhcpLeasesTest, DnsmasqLeasesGiveAddressHardwareAddressAndName) {
  EXPECT_EQ(parseDnsmasqLeases(kDnsmasqLeases),
            (std::vector<Lease>{{"198.51.100.150", "00:00:5e:00:53:21", "phone"},
                                {"198.51.100.10", "02:00:00:00:00:01", "lanhost"},
                                {"198.51.100.151", "00:00:5e:00:53:22", ""},
                                {"198.51.100.152", "", "token-ring"},
                                {"2001:db8:1::150", "", "phone"},
                                {"2001:db8:1::151", "", ""}}));
  EXPECT_EQ(parseDnsmasqLeases(""), std::vector<Lease>{});
}

// odhcpd's state file in both of its forms: the older one (OpenWrt 23.05) with hosts lines among
// the leases and the IPv4 lease's hardware address as hex digits, and the newer one with
// ether_ntoa's address; a delegated prefix, an expired lease, a broken name and no name.
constexpr const char* kOdhcpdOlder =
    "2001:db8:1::8a3\tphone.lan\tphone\n"
    "# br-lan 00010001299a7a1e00005e005321 6c9f2b11 phone 1767312000 8a3 128 2001:db8:1::8a3/128 "
    "fd00:1::8a3/128\n"
    "# br-lan 0003000100005e005324 1 - 1767312000 8a4 128 2001:db8:1::8a4/128\n"
    "# br-lan 0003000100005e005325 2 broken\\x20bad 1767312000 8a5 128 2001:db8:1::8a5/128\n"
    "198.51.100.160\tlaptop.lan\tlaptop\n"
    "# br-lan 00005e005322 ipv4 laptop 1767312000 c63364a0 32 198.51.100.160/32\n"
    "# br-lan 0001000129 3 router2 1767312000 10 56 2001:db8:100::/56\n"
    "# br-lan 0001000130 4 gone 0 8a6 128\n";
constexpr const char* kOdhcpdNewer =
    "# br-lan 0:0:5e:0:53:22 ipv4 laptop 1767312000 c63364a0 32 198.51.100.160/32\n"
    "# br-lan 00010001299a7a1e00005e005321 6c9f2b11 phone 1767312000 8a3 128 2001:db8:1::8a3/128\n"
    "# br-lan 2:0:0:0:0:1:7 ipv4 odd 1767312000 c63364a1 32 198.51.100.161/32\n";

TEST(DhcpLeasesTest, OdhcpdStateGivesWholeAddressesAndTheirNames) {
  EXPECT_EQ(parseOdhcpdLeases(kOdhcpdOlder),
            (std::vector<Lease>{{"2001:db8:1::8a3", "", "phone"},
                                {"2001:db8:1::8a3", "", "phone"},
                                {"fd00:1::8a3", "", "phone"},
                                {"2001:db8:1::8a4", "", ""},
                                {"2001:db8:1::8a5", "", ""},
                                {"198.51.100.160", "", "laptop"},
                                {"198.51.100.160", "00:00:5e:00:53:22", "laptop"}}));
  EXPECT_EQ(parseOdhcpdLeases(kOdhcpdNewer),
            (std::vector<Lease>{{"198.51.100.160", "00:00:5e:00:53:22", "laptop"},
                                {"2001:db8:1::8a3", "", "phone"},
                                {"198.51.100.161", "", "odd"}}));
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(DhcpLeasesTest, DnsmasqsConfigurationNamesItsLeaseFile) {
  const TempDir dir("leases");
  SystemFiles files;
  files.dnsmasqConf = dir.path() + "/dnsmasq.conf";
  files.dnsmasqDir = dir.path() + "/dnsmasq.d";
  files.dnsmasqLeases = dir.path() + "/default.leases";
  EXPECT_EQ(dnsmasqLeaseFile(files), files.dnsmasqLeases);
  write(files.dnsmasqConf, "dhcp-lease-max=150\n# dhcp-leasefile=/commented\n");
  EXPECT_EQ(dnsmasqLeaseFile(files), files.dnsmasqLeases);
  // The last one of all the files counts, as dnsmasq reads them in this order.
  write(files.dnsmasqConf, "dhcp-leasefile=/first\n  dhcp-leasefile=/var/lib/misc/second  \n");
  EXPECT_EQ(dnsmasqLeaseFile(files), "/var/lib/misc/second");
  mkdir(files.dnsmasqDir.c_str(), 0755);
  write(files.dnsmasqDir + "/lan.conf", "dhcp-lease-file=" + dir.path() + "/lan.leases\n");
  EXPECT_EQ(dnsmasqLeaseFile(files), dir.path() + "/lan.leases");
}

TEST(DhcpLeasesTest, EveryLeaseFilePresentIsReadAndAnUnreadableOneIsNamed) {
  const TempDir dir("leases");
  SystemFiles files;
  files.dnsmasqConf = dir.path() + "/dnsmasq.conf";
  files.dnsmasqDir = dir.path() + "/dnsmasq.d";
  files.dnsmasqLeases = dir.path() + "/dnsmasq.leases";
  files.openWrtLeases = dir.path() + "/dhcp.leases";
  files.odhcpdLeases = dir.path() + "/odhcpd";
  {
    FdCapture err(STDERR_FILENO);
    EXPECT_EQ(readLeases(files), std::vector<Lease>{});
    EXPECT_EQ(err.text(), "");
  }
  write(files.dnsmasqLeases, "0 02:00:00:00:00:01 198.51.100.10 lanhost *\n");
  write(files.openWrtLeases, "0 02:00:00:00:00:02 198.51.100.11 printer *\n");
  write(files.odhcpdLeases, "2001:db8:1::8a3\tphone.lan\tphone\n");
  EXPECT_EQ(readLeases(files),
            (std::vector<Lease>{{"198.51.100.10", "02:00:00:00:00:01", "lanhost"},
                                {"198.51.100.11", "02:00:00:00:00:02", "printer"},
                                {"2001:db8:1::8a3", "", "phone"}}));
  // dnsmasq's file is OpenWrt's: it is read once.
  write(files.dnsmasqConf, "dhcp-leasefile=" + files.openWrtLeases + "\n");
  EXPECT_EQ(readLeases(files).size(), 2u);
  // A file past any lease file's size (root reads any file, whatever its mode) is named and
  // passed over; the others are still read.
  write(files.openWrtLeases, std::string(4 * 1024 * 1024 + 1, '#'));
  FdCapture err(STDERR_FILENO);
  EXPECT_EQ(readLeases(files), (std::vector<Lease>{{"2001:db8:1::8a3", "", "phone"}}));
  EXPECT_NE(err.text().find("vellumtap: cannot read the DHCP leases [" + files.openWrtLeases + "]"),
            std::string::npos)
      << err.text();
}

}  // namespace
