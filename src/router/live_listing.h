#pragma once

#include <optional>
#include <string>

#include "accounting/host_counters.h"
#include "router/firewall.h"

// How a reading lists the counters: the user's command, run through the shell and read as an
// iptables listing, or the program's own listing of the firewall chosen: the built-in chain of
// iptables and of ip6tables, or the named counters of nft's table inet vellumtap, each run as an
// argument vector.
struct GetCommand {
  std::string text;  // as echoed and quoted: the user's command, or the first of the own ones
  bool shell = false;
  Firewall firewall = Firewall::kIptables;  // the own listing's
};
GetCommand getCommandOf(const std::optional<std::string>& userCommand, Firewall firewall);

// Runs the get command (each command announced with "Executing get stats command [%s]\n"), reads
// all of its output and returns each host's counters, its rules summed per direction, in the
// order the listing first names the hosts.
// The own iptables listing also lists the IPv6 chain with ip6tables: when ip6tables is not on
// the children's PATH or the chain is missing (status 1), there are no IPv6 hosts. nullopt for a
// command that cannot be started ("Can't open pipe ..." on the message stream), and, after one
// line on standard error that names the command and quotes its standard error, for one that
// ended with a non-zero status, or printed no column header line (one holding "destination"; for
// nft: no JSON listing). When the own listing's chain or nft table is missing, a second line
// names it and the set-up that makes it; so does a warning for an nft table that holds no
// counter.
std::optional<ListedCounters> readLiveListing(const GetCommand& command);
