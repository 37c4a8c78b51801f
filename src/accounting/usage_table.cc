#include "accounting/usage_table.h"

#include <string_view>

#include "platform/text.h"

char chBytesMeasurementUnitType = 'M';
DateValue start_date = 0;
DateValue end_date = 0;

int findHostSlot(const HostTable& table, std::string_view host) {
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    const char* ip = table[static_cast<std::size_t>(i)].ip;
    if (ip[0] == '\0' || equalsIgnoreCase(ip, host)) {
      return i;
    }
  }
  return -1;
}
