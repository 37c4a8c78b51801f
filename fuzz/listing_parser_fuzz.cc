// The iptables chain listing: a live pipe or a saved file, both outside the program's control.
// Input: one mode byte (the direction the rows are read for), then the listing's name on the
// first line when that line is short, then the listing itself. The listing is read twice: as it
// is, and with blanks appended, which changes none of its tokens but makes it longer than one
// read; both readings must give the same rows, hosts and counters. It is read a third time by
// rows that read another listing first (whose hosts are then the first guesses), which must
// change nothing either.
//
// The same bytes also describe a listing of well-formed rule rows, written as iptables and
// ip6tables print them: with or without a target, with a blank or a "--" opt column, with
// options and comments after the destination, in the tools' column widths or one blank apart.
// Every such row must be read, its counter on its own host and direction (the counters of a host's
// several rules in one direction summed), and the whole and the streamed reading must agree on it
// too.

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accounting/archive.h"
#include "accounting/listing_parser.h"
#include "accounting/listing_source.h"
#include "fuzz_support.h"
#include "platform/text.h"

namespace {

// The listing with blanks appended, enough to make it longer than one read: it is then read as
// it streams in. (Blanks beyond that would only slow the target down.)
std::string streamedForm(std::string text) {
  const std::size_t longer = ListingReader::kBlock + 1;
  text.append(text.size() < longer ? longer - text.size() : 1, ' ');
  return text;
}

// Reads bytes into rows (restarted with name and direction); -1 when no stream can be made.
int parseInto(const std::uint8_t* bytes, std::size_t size, const std::string& name,
              ListingRows& rows, int direction) {
  rows.restart(name.c_str(), direction);
  std::FILE* f = fuzz::openBytes(bytes, size);
  if (f == nullptr) {
    return -1;
  }
  const int read = readListing(f, rows);
  std::fclose(f);
  return read;
}

struct Parsed {
  int rows = -1;
  ListedCounters hosts;
};

Parsed parse(const std::uint8_t* bytes, std::size_t size, const std::string& name, int direction) {
  ListingRows rows(nullptr, direction);
  Parsed parsed;
  parsed.rows = parseInto(bytes, size, name, rows, direction);
  parsed.hosts = rows.take();
  return parsed;
}

Parsed parse(const std::string& text, const std::string& name, int direction) {
  return parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), name, direction);
}

// What every reading must hold: each host once (letter case aside), in a text that a C string
// and a host field can hold, and no more hosts than rule rows.
void checkHosts(const Parsed& parsed) {
  fuzz::check(parsed.hosts.size() <= static_cast<std::size_t>(parsed.rows),
              "more hosts than rule rows");
  for (std::size_t i = 0; i < parsed.hosts.size(); ++i) {
    const std::string& host = parsed.hosts[i].host;
    fuzz::check(!host.empty() && host.size() <= 45, "host text empty or over 45 characters", host);
    fuzz::check(host.find('\0') == std::string::npos, "host text holding a NUL", host);
    fuzz::check(parsed.hosts[i].in >= 0 && parsed.hosts[i].out >= 0, "negative counter", host);
    for (std::size_t j = 0; j < i; ++j) {
      fuzz::check(!equalsIgnoreCase(host, parsed.hosts[j].host), "a host listed twice", host);
    }
  }
}

// One generated rule row: its host, direction and byte counter.
struct GeneratedRow {
  std::string host;
  bool six;
  bool incoming;
  std::uint32_t bytes;
};

// Appends one row, described by three input bytes, for host number `index`, or for the host of
// `same` (another rule of that host) when it is given.
GeneratedRow appendRow(std::string& text, std::size_t index, const std::uint8_t* recipe,
                       const GeneratedRow* same) {
  static constexpr std::array<const char*, 4> kTargets = {"", "RETURN", "ACCEPT",
                                                          "vellumtap-traffic-all"};
  static constexpr std::array<const char*, 4> kProtocols = {"0", "all", "6", "tcp"};
  static constexpr std::array<const char*, 4> kInterfaces = {"*", "eth0.2", "br-lan.100", "!eth1"};
  static constexpr std::array<const char*, 4> kTrailers = {"", "tcp dpt:80", "/* web in */",
                                                           "tcp dpt:80 /* a -- b */ ::/0"};
  const std::uint8_t shape = recipe[0];
  const std::uint32_t bytes = static_cast<std::uint32_t>(recipe[1]) << 8 | recipe[2];
  const bool six = same != nullptr ? same->six : (shape & 0x01) != 0;
  const bool incoming = (shape & 0x02) != 0;
  const bool blankOpt = (shape & 0x04) != 0;
  const bool compact = (shape & 0x08) != 0;
  const char* target = kTargets[(shape >> 4) & 3];
  const char* trailer = kTrailers[(shape >> 6) & 3];
  const char* protocol = kProtocols[recipe[1] & 3];
  const bool inverted = (recipe[2] & 0x04) != 0;
  const char* in = kInterfaces[(recipe[2] >> 3) & 3];
  const char* out = kInterfaces[(recipe[2] >> 5) & 3];

  char host[40];
  if (same != nullptr) {
    std::snprintf(host, sizeof host, "%s", same->host.c_str());
  } else if (six) {
    std::snprintf(host, sizeof host, "2001:db8::%zx", index + 1);
  } else {
    std::snprintf(host, sizeof host, "198.51.100.%zu", index + 1);
  }
  const char* any = six ? "::/0" : "0.0.0.0/0";
  const char* source = incoming ? any : host;
  const char* destination = incoming ? host : any;
  const char* opt = blankOpt ? "" : "--";
  char row[300];
  if (compact) {
    // One blank between tokens; a blank column prints no token at all.
    std::string line;
    for (const std::string& token :
         {std::to_string(bytes / 10), std::to_string(bytes), std::string(target),
          (inverted ? "!" : "") + std::string(protocol), std::string(opt), std::string(in),
          std::string(out), std::string(source), std::string(destination), std::string(trailer)}) {
      if (!token.empty()) {
        line += line.empty() ? token : " " + token;
      }
    }
    std::snprintf(row, sizeof row, "%s\n", line.c_str());
  } else {
    // The column widths of iptables -vnx.
    std::snprintf(row, sizeof row,
                  "%8" PRIu32 " %8" PRIu32 " %-9s %c%-5s%-2s  %-6s %-6s  %-19s  %-19s %s\n",
                  bytes / 10, bytes, target, inverted ? '!' : ' ', protocol, opt, in, out, source,
                  destination, trailer);
  }
  text += row;
  return {host, six, incoming, bytes};
}

const HostCounters* findHost(const ListedCounters& hosts, const std::string& host) {
  for (const HostCounters& h : hosts) {
    if (h.host == host) {
      return &h;
    }
  }
  return nullptr;
}

// Reads a generated listing of up to 40 rows both ways; every row must be found. About one row in
// four is another rule of the host of the row before it.
void checkGeneratedRows(const std::uint8_t* data, std::size_t size) {
  std::string text =
      "Chain vellumtap-traffic-all (1 references)\n"
      "    pkts      bytes target     prot opt in     out     source               destination\n";
  std::vector<GeneratedRow> rows;
  std::size_t hosts = 0;
  for (std::size_t at = 0; at + 3 <= size && rows.size() < 40; at += 3) {
    const bool again = !rows.empty() && (data[at + 2] & 0x03) == 0;
    rows.push_back(appendRow(text, again ? 0 : hosts++, data + at, again ? &rows.back() : nullptr));
  }
  if (rows.empty()) {
    return;
  }
  const std::string name = "traffic_in_20090425120000";
  const Parsed whole = parse(text, name, UNKNOWN_DATA);
  fuzz::check(whole.rows == static_cast<int>(rows.size()), "a generated rule row was not read",
              text);
  fuzz::check(whole.hosts.size() == hosts, "generated hosts read as more or fewer", text);
  for (const GeneratedRow& row : rows) {
    Bytes in = 0;
    Bytes out = 0;
    for (const GeneratedRow& other : rows) {
      if (other.host == row.host) {
        (other.incoming ? in : out) += other.bytes;
      }
    }
    const HostCounters* host = findHost(whole.hosts, row.host);
    fuzz::check(host != nullptr, "a generated row's host is missing", row.host);
    fuzz::check(host->in == in && host->out == out,
                "a generated host's rules are not summed on their own direction", row.host);
  }
  const Parsed streamed = parse(streamedForm(text), name, UNKNOWN_DATA);
  fuzz::check(streamed.rows == whole.rows && streamed.hosts == whole.hosts,
              "generated rows read differently once the listing takes two reads", text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string name = "traffic_in_20090425120000";
  std::size_t listingStart = 0;
  const std::size_t lineEnd = input.find('\n');
  if ((mode & 0x80) != 0 && lineEnd != std::string_view::npos && lineEnd <= 64) {
    name.assign(input.substr(0, lineEnd));
    if (name.find('\0') != std::string::npos) {
      return 0;  // a C string name cannot hold one
    }
    listingStart = lineEnd + 1;
  }
  const int direction = mode % 3 - 1;

  const std::uint8_t* listing = data + listingStart;
  const std::size_t listingSize = size - listingStart;
  const Parsed whole = parse(listing, listingSize, name, direction);
  if (whole.rows < 0) {
    return 0;
  }
  checkHosts(whole);

  const std::string padded =
      streamedForm(std::string(reinterpret_cast<const char*>(listing), listingSize));
  const Parsed streamed = parse(padded, name, direction);
  if (streamed.rows >= 0) {
    fuzz::check(streamed.rows == whole.rows, "row count differs once the listing takes two reads");
    fuzz::check(streamed.hosts == whole.hosts, "hosts differ once the listing takes two reads");
  }

  // Read after another listing, whose hosts become the guesses: the input's second half, then
  // the whole input.
  ListingRows again(nullptr, direction);
  parseInto(listing + listingSize / 2, listingSize - listingSize / 2, name, again, direction);
  if (parseInto(listing, listingSize, name, again, direction) >= 0) {
    fuzz::check(ListedCounters(again.hosts().begin(), again.hosts().end()) == whole.hosts,
                "hosts differ when the rows read another listing first");
  }

  // Folded on two days, a listing adds nothing the second time: each host's total is its
  // reading.
  if (direction != UNKNOWN_DATA) {
    ListingFold fold;
    fold.add(whole.hosts, 20090425, direction);
    fold.add(whole.hosts, 20090426, direction);
    const std::vector<UsageRow> totals = fold.hostTotals();
    fuzz::check(totals.size() == whole.hosts.size(), "the fold lost or added a host");
    for (std::size_t i = 0; i < totals.size(); ++i) {
      const HostCounters& h = whole.hosts[i];
      const Bytes reading = direction == INCOMING_DATA ? h.in : h.out;
      fuzz::check(totals[i].host == h.host, "the fold moved a host", h.host);
      fuzz::check((direction == INCOMING_DATA ? totals[i].inBytes : totals[i].outBytes) == reading,
                  "a listing folded twice is not its reading", h.host);
    }
  }

  checkGeneratedRows(data, size);
  return 0;
}
