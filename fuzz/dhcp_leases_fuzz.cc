// The DHCP servers' lease files (dnsmasq's, odhcpd's) and the neighbour table's JSON: a lease's
// name is whatever the device's DHCP client sent, and every name and hardware address read here
// is stored and shown in reports. The first byte picks the reader; the rest is the text.

#include "accounting/host_address.h"
#include "fuzz_support.h"
#include "router/dhcp_leases.h"
#include "router/hardware_address.h"
#include "router/neighbours.h"

namespace {

// A stored address is one, whole, in its stored form: reports and the device tables key on it.
void checkAddress(const std::string& address) {
  fuzz::check(isIpv4Address(address) || isIpv6Address(address), "kept text is no address", address);
  fuzz::check(canonicalHost(address) == address, "address not in the stored form", address);
}

void checkMac(const std::string& mac) {
  fuzz::check(hardwareAddress(mac) == mac, "hardware address not in the stored form", mac);
}

void leases(const std::vector<Lease>& found) {
  for (const Lease& lease : found) {
    checkAddress(lease.address);
    if (!lease.mac.empty()) {
      checkMac(lease.mac);
    }
    // A name is one word of one line: a line end or blank in it could forge a report's line.
    fuzz::check(lease.name.find_first_of(" \t\r\n") == std::string::npos,
                "name spans words or lines", lease.name);
  }
}

void neighbours(std::string_view text) {
  const std::optional<std::vector<Neighbour>> found = parseNeighbours(text);
  if (!found) {
    return;
  }
  for (const Neighbour& neighbour : *found) {
    checkAddress(neighbour.address);
    checkMac(neighbour.mac);
    fuzz::check(isDeviceMac(neighbour.mac), "group or all-zero address kept as a device's",
                neighbour.mac);
  }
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
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      leases(parseDnsmasqLeases(text));
      break;
    case 1:
      leases(parseOdhcpdLeases(text));
      break;
    default:
      neighbours(text);
      break;
  }
  return 0;
}
