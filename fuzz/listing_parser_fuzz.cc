// The iptables chain listing: a live pipe or a saved file, both outside the program's control.
// Input: one mode byte (direction, new-date flag, unit, preset start of the range), then the
// listing's name on the first line when that line is short, then the listing itself. The
// listing is read twice: as it is, and with blanks appended, which changes none of its tokens but
// makes it longer than one read; both readings must give the same rows, table and range.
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

#include "accounting/listing_parser.h"
#include "accounting/listing_source.h"
#include "fuzz_support.h"

namespace {

// Starts of the range the parser may find already set by an earlier listing: none, the listing
// days of the seeds, the days around them, and the ends of the calendar.
constexpr std::array<DateValue, 8> kPresetStarts = {0,        20090425, 20090424, 20090426,
                                                    20090125, 19700101, 99991231, 20260301};

bool slotIsEmpty(const data_t& host, int day) {
  return host.bytes_in[day] == 0 && host.bytes_out[day] == 0 && host.previous_bytes_in[day] == 0 &&
         host.previous_bytes_out[day] == 0;
}

void checkTable(const HostTable& table, int allowedDay) {
  bool freeSeen = false;
  for (const data_t& host : table) {
    const std::size_t length = fuzz::fieldLength(host.ip, "host text without terminator");
    fuzz::check(length <= 45, "host text longer than 45 characters", host.ip);
    if (length == 0) {
      freeSeen = true;
    } else {
      fuzz::check(!freeSeen, "host after a free slot", host.ip);
    }
    for (int day = 0; day < MAX_RANGE; ++day) {
      if (day != allowedDay) {
        fuzz::check(slotIsEmpty(host, day), "amount outside the listing's day slot", host.ip);
      }
    }
    if (length == 0) {
      fuzz::check(slotIsEmpty(host, allowedDay >= 0 && allowedDay < MAX_RANGE ? allowedDay : 0) &&
                      host.last_bytes_in == 0 && host.last_bytes_out == 0,
                  "amount in a free slot");
    }
  }
}

bool sameTables(const HostTable& a, const HostTable& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::strcmp(a[i].ip, b[i].ip) != 0 ||
        std::memcmp(&a[i].bytes_in, &b[i].bytes_in, sizeof a[i] - offsetof(data_t, bytes_in)) !=
            0) {
      return false;
    }
  }
  return true;
}

// The listing with blanks appended, enough to make it longer than one read: it is then read as
// it streams in. (Blanks beyond that would only slow the target down.)
std::string streamedForm(std::string text) {
  const std::size_t longer = ListingReader::kBlock + 1;
  text.append(text.size() < longer ? longer - text.size() : 1, ' ');
  return text;
}

int parse(const std::uint8_t* bytes, std::size_t size, const std::string& name, HostTable& table,
          int direction, int newDate, DateValue presetStart) {
  start_date = presetStart;
  end_date = presetStart;
  resetList(table, MAX_CLIENTCOUNT);
  std::FILE* f = fuzz::openBytes(bytes, size);
  if (f == nullptr) {
    return -1;
  }
  const int rows = ProcessIPTablesOutput(f, name.c_str(), table, direction, newDate);
  std::fclose(f);
  return rows;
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

const data_t* findHost(const HostTable& table, const std::string& host) {
  for (const data_t& slot : table) {
    if (host == slot.ip) {
      return &slot;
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
  chBytesMeasurementUnitType = 'B';
  static HostTable whole;
  static HostTable streamed;
  const std::string name = "traffic_in_20090425120000";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const int wholeRows = parse(bytes, text.size(), name, whole, UNKNOWN_DATA, 0, 0);
  fuzz::check(wholeRows == static_cast<int>(rows.size()), "a generated rule row was not read",
              text);
  for (const GeneratedRow& row : rows) {
    double in = 0;
    double out = 0;
    for (const GeneratedRow& other : rows) {
      if (other.host == row.host) {
        (other.incoming ? in : out) += other.bytes;
      }
    }
    const data_t* host = findHost(whole, row.host);
    fuzz::check(host != nullptr, "a generated row's host is missing", row.host);
    fuzz::check(host->bytes_in[0] == in && host->bytes_out[0] == out,
                "a generated host's rules are not summed on their own direction", row.host);
  }
  const std::string padded = streamedForm(text);
  const int streamedRows = parse(reinterpret_cast<const std::uint8_t*>(padded.data()),
                                 padded.size(), name, streamed, UNKNOWN_DATA, 0, 0);
  fuzz::check(streamedRows == wholeRows && sameTables(whole, streamed),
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
  const int newDate = (mode >> 2) & 1;
  chBytesMeasurementUnitType = (mode & 0x40) != 0 ? 'B' : 'M';
  const DateValue presetStart = kPresetStarts[(mode >> 3) & 7];

  static HostTable table;
  const std::uint8_t* listing = data + listingStart;
  const std::size_t listingSize = size - listingStart;
  const int rows = parse(listing, listingSize, name, table, direction, newDate, presetStart);
  if (rows < 0) {
    return 0;
  }
  const DateValue rangeStart = start_date;
  const DateValue rangeEnd = end_date;

  static HostTable streamed;
  const std::string padded =
      streamedForm(std::string(reinterpret_cast<const char*>(listing), listingSize));
  const int streamedRows = parse(reinterpret_cast<const std::uint8_t*>(padded.data()),
                                 padded.size(), name, streamed, direction, newDate, presetStart);
  if (streamedRows >= 0) {
    fuzz::check(streamedRows == rows, "row count differs once the listing takes two reads");
    fuzz::check(start_date == rangeStart && end_date == rangeEnd,
                "range differs once the listing takes two reads");
    fuzz::check(sameTables(table, streamed), "table differs once the listing takes two reads");
  }

  // Every row of one listing has the listing's date, so only one day slot can ever be written,
  // and only when it lies within the range's 91 days.
  const DateValue fileDate = listingDateOf(name.c_str());
  const int day = presetStart == 0 ? 0 : GetDayIndex(presetStart, fileDate);
  checkTable(table, day >= 0 && day < MAX_RANGE ? day : -1);

  checkGeneratedRows(data, size);
  return 0;
}
