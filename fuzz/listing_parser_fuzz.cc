// The iptables chain listing: a live pipe or a saved file, both outside the program's control.
// Input: one mode byte (direction, new-date flag, unit, preset start of the range), then the
// listing's name on the first line when that line is short, then the listing itself. The
// listing is read twice: as it is, and with blanks appended, which changes none of its tokens but
// makes it longer than one read; both readings must give the same rows, table and range.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "accounting/listing_parser.h"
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
    fuzz::check(length <= 19, "host text longer than 19 characters", host.ip);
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
      fuzz::check(slotIsEmpty(host, allowedDay >= 0 && allowedDay < MAX_RANGE ? allowedDay : 0),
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
  std::string padded(reinterpret_cast<const char*>(listing), listingSize);
  padded.append(40000, ' ');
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
  return 0;
}
