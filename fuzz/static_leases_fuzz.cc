// The firmware's static lease list ("nvram get dhcpd_static"): written by whoever configured the
// router, read byte by byte into the host table that the rule commands are built from.

#include "fuzz_support.h"
#include "router/static_leases.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HostTable table;
  resetList(table, MAX_CLIENTCOUNT);
  std::FILE* f = fuzz::openBytes(data, size);
  if (f == nullptr) {
    return 0;
  }
  const int found = parseStaticLeases(f, table);
  std::fclose(f);
  fuzz::check(found >= 0 && found <= MAX_CLIENTCOUNT, "host count outside the table");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bool clean = true;
  for (std::size_t i = 0; i < size; ++i) {
    clean = clean && data[i] != 0 && data[i] < 128;
  }
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    const data_t& host = table[static_cast<std::size_t>(i)];
    const std::size_t length = fuzz::fieldLength(host.ip, "host text without terminator");
    fuzz::check(length <= 45, "host text longer than 45 characters", host.ip);
    if (i >= found) {
      fuzz::check(length == 0, "host beyond the count", host.ip);
      continue;
    }
    // An address is what stood between an entry's first two '<'; the rule commands put it on
    // a command line, so it never carries a field or entry separator.
    const std::string_view ip(host.ip, length);
    fuzz::check(ip.find_first_of("<>") == std::string_view::npos, "separator in an address", ip);
    for (char c : ip) {
      fuzz::check(static_cast<unsigned char>(c) < 128, "dropped byte kept in an address", ip);
    }
    // Bytes of 0 or above 127 are dropped before the split, so only a clean input must show the
    // address verbatim between two '<'.
    if (clean) {
      fuzz::check(input.find("<" + std::string(ip) + "<") != std::string_view::npos,
                  "address not taken from between two '<'", ip);
    }
  }
  return 0;
}
