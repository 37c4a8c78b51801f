#pragma once

#include <string>
#include <vector>

// The program's own nftables table (inet vellumtap) with its forward chain, and for each address
// (IPv4 or IPv6, already checked to be one) one named counter and one rule updating it per
// direction. Only what the table lacks is added, so a set-up run again changes nothing and a
// chain emptied by hand gets its rules back on the counters that kept counting; every nft
// command's exit status is checked, a failure named on one line. Prints "Adding new bandwidth
// capture rule for host [%s]\n" for each host that lacked something. False when any command
// failed (the other hosts are still set up once the table and chain are there) or nft could not
// be started (nothing more is run).
bool setUpNftHosts(const std::vector<std::string>& addresses);
