#include "accounting/usage_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

void SetDailyBandwidthForHost(int iday_index, double bytes, double* bytes_array, double previous) {
  if (iday_index < 0 || iday_index >= MAX_RANGE) {
    return;
  }
  if (bytes > 0 && previous > 0 && bytes < previous) {
    bytes_array[iday_index] += bytes;  // the counter was reset: the whole reading is new
  } else if (bytes > 0 && previous > 0 && bytes > previous) {
    bytes_array[iday_index] += bytes - previous;
  } else if (bytes > 0 && previous == 0) {
    bytes_array[iday_index] += bytes;
  }
}

namespace {

constexpr double kKilo = 1024.0;
constexpr double kMega = 1048576.0;
constexpr double kGiga = 1073741824.0;
constexpr double kTera = 1099511627776.0;

// Which scale letters occur anywhere in the text, found in one pass (this runs for every row).
struct ScaleLetters {
  bool k = false;
  bool m = false;
  bool g = false;
};

ScaleLetters scaleLettersOf(const char* text) {
  ScaleLetters found;
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case 'k':
      case 'K':
        found.k = true;
        break;
      case 'm':
      case 'M':
        found.m = true;
        break;
      case 'g':
      case 'G':
        found.g = true;
        break;
      default:
        break;
    }
  }
  return found;
}

// Letters are matched in both cases by hand: this runs for every row, and tolower is a call.
double inUnit(double bytes, char cConvertToType) {
  switch (cConvertToType) {
    case 'k':
    case 'K':
      return bytes / kKilo;
    case 'm':
    case 'M':
      return bytes / kMega;
    case 'g':
    case 'G':
      return bytes / kGiga;
    case 't':
    case 'T':
      return bytes / kTera;
    default:
      return bytes;
  }
}

// An exact counter: plain digits, at most 19 of them, read as an integer. That is the value
// strtod gives, since both round to the nearest double, at a fraction of the cost.
std::optional<double> plainCounter(std::string_view text) {
  if (text.empty() || text.size() >= 20) {
    return std::nullopt;
  }
  std::uint64_t digits = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned>(c) - '0';
    if (digit > 9) {
      return std::nullopt;
    }
    digits = digits * 10 + digit;
  }
  return static_cast<double>(digits);
}

}  // namespace

double bytesTextToNumber(std::string_view text, char cConvertToType) {
  if (const std::optional<double> exact = plainCounter(text)) {
    return inUnit(*exact, cConvertToType);
  }
  return ConvertBytesStringToNumber(std::string(text).c_str(), cConvertToType);
}

double ConvertBytesStringToNumber(const char* pBytes, char cConvertToType) {
  if (pBytes == nullptr) {
    return 0;
  }
  if (const std::optional<double> exact = plainCounter(pBytes)) {
    return inUnit(*exact, cConvertToType);
  }
  double bytes = std::strtod(pBytes, nullptr);
  if (!std::isfinite(bytes)) {
    bytes = 0;  // "inf", "nan" or an overflowing exponent is no counter reading
  }
  if (bytes > 0) {
    const ScaleLetters letters = scaleLettersOf(pBytes);
    if (letters.k) {
      bytes *= kKilo;
    } else if (letters.m) {
      bytes *= kMega;
    } else if (letters.g) {
      bytes *= kGiga;
    }
  }
  return inUnit(bytes, cConvertToType);
}

double ConvertMBytesToNumber(double bytes, char cConvertToType) {
  switch (std::tolower(static_cast<unsigned char>(cConvertToType))) {
    case 'k':
      return bytes * kKilo;
    case 'g':
      return bytes / kKilo;
    case 't':
      return bytes / kMega;
    default:
      return bytes * kMega;
  }
}
