#include "accounting/listing_parser.h"

#include <array>
#include <cstring>
#include <span>

#include "accounting/listing_blank_map.h"
#include "accounting/listing_rows.h"
#include "accounting/listing_source.h"

namespace {

// A stream longer than one block is read token by token as it comes.
int readStreamedListing(ListingReader& in, ListingRows& rows) {
  if (!skipPastHeader(in)) {
    return 0;
  }
  int iHostsFound = 0;
  ipt_data_t row;
  resetIPT(row);
  // Only the byte counter and the two addresses are used; the other columns are skipped, not
  // copied.
  const std::array<std::span<char>, 8> fields = {std::span<char>(),
                                                 std::span<char>(row.sBytes),
                                                 std::span<char>(),
                                                 std::span<char>(),
                                                 std::span<char>(),
                                                 std::span<char>(),
                                                 std::span<char>(row.sSource),
                                                 std::span<char>(row.sDestination)};
  for (;;) {
    std::array<std::size_t, 8> lengths{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      lengths[i] = in.token(fields[i].data(), fields[i].size());
      if (lengths[i] == 0) {
        return iHostsFound;  // the stream ended, inside a row or between rows
      }
    }
    ++iHostsFound;
    rows.add(RowText{row.sBytes, row.sSource, row.sDestination}, lengths[6], lengths[7]);
  }
}

int readListing(ListingSource source, const char* szLogFile, HostTable& tBandwidthUsage,
                int iDirection, int iLogFileIsOnANewDate) {
  ListingRows rows(szLogFile, tBandwidthUsage, iDirection, iLogFileIsOnANewDate);
  ListingReader in(source);
  if (in.readWhole()) {
    return readBufferedListing(in.data(), in.size(), rows);
  }
  return readStreamedListing(in, rows);
}

}  // namespace

void resetIPT(ipt_data_t& data) {
  std::memset(&data, 0, sizeof data);
}

void ProcessIPTableRow(const char* pLogFileName, int iDirection, const ipt_data_t& data,
                       HostTable& tBandwidthUsage, int iLogFileIsOnANewDate) {
  ListingRows rows(pLogFileName, tBandwidthUsage, iDirection, iLogFileIsOnANewDate);
  rows.apply(RowText{data.sBytes, data.sSource, data.sDestination});
}

int ProcessIPTablesOutput(std::FILE* f, const char* szLogFile, HostTable& tBandwidthUsage,
                          int iDirection, int iLogFileIsOnANewDate) {
  if (f == nullptr) {
    return 0;
  }
  return readListing(ListingSource{.file = f}, szLogFile, tBandwidthUsage, iDirection,
                     iLogFileIsOnANewDate);
}

int ProcessIPTablesOutput(int fd, const char* szLogFile, HostTable& tBandwidthUsage, int iDirection,
                          int iLogFileIsOnANewDate) {
  if (fd < 0) {
    return 0;
  }
  return readListing(ListingSource{.fd = fd}, szLogFile, tBandwidthUsage, iDirection,
                     iLogFileIsOnANewDate);
}
