#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "accounting/host_counters.h"

// How a test failure shows one host's counters.
inline void PrintTo(const HostCounters& h, std::ostream* out) {
  *out << "{" << h.host << " in " << h.in << " out " << h.out << " mac [" << h.mac << "]}";
}

// One host's pair of accounting rules: bytes received (incoming) and sent (outgoing).
struct RuleCounters {
  std::string host;
  double in;
  double out;
};

// A chain listing as "iptables -L CHAIN -vnx" prints it, one rule pair per host.
inline std::string listingText(const std::vector<RuleCounters>& hosts) {
  std::string text =
      "Chain vellumtap-traffic-all (1 references)\n"
      "    pkts      bytes target     prot opt in     out     source               destination\n";
  char row[200];
  for (const RuleCounters& h : hosts) {
    std::snprintf(row, sizeof row, "%8d %10.0f            all  --  *      *       %-20s %s\n", 3,
                  h.in, "0.0.0.0/0", h.host.c_str());
    text += row;
    std::snprintf(row, sizeof row, "%8d %10.0f            all  --  *      *       %-20s %s\n", 2,
                  h.out, h.host.c_str(), "0.0.0.0/0");
    text += row;
  }
  return text;
}

// A stream holding text (NUL bytes included), rewound; the caller closes it.
inline std::FILE* streamOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  if (f != nullptr) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
  }
  return f;
}
