#pragma once

#include <optional>
#include <string>
#include <vector>

#include "router/static_hosts.h"

// Where a router keeps its static hosts, its DHCP leases, and the other files the router commands
// look at. The defaults are the system's own; tests give files of their own.
struct SystemFiles {
  std::string openWrtDhcp = "/etc/config/dhcp";
  std::string dnsmasqConf = "/etc/dnsmasq.conf";
  std::string dnsmasqDir = "/etc/dnsmasq.d";
  std::string openWrtFirewall = "/etc/config/firewall";
  // dnsmasq's leases where its configuration names no file (dhcp-leasefile=)
  std::string dnsmasqLeases = "/var/lib/misc/dnsmasq.leases";
  std::string openWrtLeases = "/tmp/dhcp.leases";  // OpenWrt's dnsmasq
  std::string odhcpdLeases = "/tmp/hosts/odhcpd";  // OpenWrt's DHCPv6 server, its IPv6 names
};

// A file named with flags=static-hosts=, its form recognised from its content.
struct StaticHostsFile {
  std::string path;
  StaticHostForm form = StaticHostForm::kDnsmasq;
};

// The source of the static hosts: the firmware's nvram (a program), or files of one form.
struct HostSource {
  enum class Kind { kNone, kNvram, kFiles };
  Kind kind = Kind::kNone;
  StaticHostForm form = StaticHostForm::kNvram;
  std::string name;                // as messages name it
  std::vector<std::string> files;  // kFiles: read in this order
};

// The named file when given; else the first present, even when it lists no host, of: the nvram
// program on the children's PATH, OpenWrt's /etc/config/dhcp, dnsmasq's /etc/dnsmasq.conf and
// /etc/dnsmasq.d (either); else a source of Kind::kNone.
HostSource findHostSource(const std::optional<StaticHostsFile>& named, const SystemFiles& files);

// The source's text: the output of "nvram get dhcpd_static", or the files one after another
// (of dnsmasq's files only their dhcp-host= lines). False, with *error saying why in one line,
// when nvram cannot be started or fails, or a file cannot be read.
bool readHostSource(const HostSource& source, std::string& text, std::string* error);

// dnsmasq's configuration files: conf when it is a file, then the files of dir in name order,
// leaving out the names dnsmasq leaves out of a configuration folder: those that begin with '.',
// end in '~', begin and end with '#', or end in Debian's .dpkg-dist, .dpkg-old or .dpkg-new.
std::vector<std::string> dnsmasqFiles(const std::string& conf, const std::string& dir);
