#include "accounting/usage_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text.h"

char chBytesMeasurementUnitType = 'M';
DateValue start_date = 0;
DateValue end_date = 0;

void reset(data_t& data) {
  std::memset(&data, 0, sizeof data);
}

void resetList(HostTable& table, int listLength) {
  const int count = std::clamp(listLength, 0, MAX_CLIENTCOUNT);
  for (int i = 0; i < count; ++i) {
    reset(table[static_cast<std::size_t>(i)]);
  }
}

int findHostSlot(const HostTable& table, std::string_view host) {
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    const char* ip = table[static_cast<std::size_t>(i)].ip;
    if (ip[0] == '\0' || equalsIgnoreCase(ip, host)) {
      return i;
    }
  }
  return -1;
}
