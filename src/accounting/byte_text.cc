#include "accounting/byte_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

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

Bytes counterBytes(std::string_view text) {
  // Plain digits are the common form; read as an integer they stay exact past 2^53, where a
  // double would round them.
  if (!text.empty() && text.size() <= 19) {
    std::uint64_t digits = 0;
    bool plain = true;
    for (char c : text) {
      const auto digit = static_cast<unsigned>(c) - '0';
      if (digit > 9) {
        plain = false;
        break;
      }
      digits = digits * 10 + digit;
    }
    if (plain) {
      constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<Bytes>::max());
      return static_cast<Bytes>(digits > kLargest ? kLargest : digits);
    }
  }
  return bytesOf(bytesTextToNumber(text, 'B'));
}
