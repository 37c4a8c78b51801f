#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

bool copyText(std::span<char> dst, std::string_view src) {
  if (dst.empty()) {
    return src.empty();
  }
  // One byte is kept for the terminator: a four-byte dst takes "abcd" as "abc" and reports a cut.
  const std::size_t n = std::min(src.size(), dst.size() - 1);
  std::memcpy(dst.data(), src.data(), n);
  dst[n] = '\0';
  return n == src.size();
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t findIgnoreCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) {
    return std::string_view::npos;
  }
  // An empty needle matches at 0, even in an empty text.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (equalsIgnoreCase(text.substr(i, needle.size()), needle)) {
      return i;
    }
  }
  return std::string_view::npos;
}

int leadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at each digit keeps long input from overflowing; the extra 1 lets "-2147483648"
    // reach INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) {
      value = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

unsigned long long leadingDigits(std::string_view text) {
  unsigned long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      break;
    }
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, since the product itself could wrap unnoticed.
    if (value > (ULLONG_MAX - digit) / 10) {
      return ULLONG_MAX;
    }
    value = value * 10 + digit;
  }
  return value;
}

std::string escapeUnprintable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}
