#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Fixed-size text fields: every writer goes through copyText, so no caller can forget the bound.

// Copies src into dst as a NUL-terminated text, cutting what does not fit. True when nothing was
// cut. An empty dst is left alone (and reports a cut unless src is empty).
bool copyText(std::span<char> dst, std::string_view src);

template <std::size_t N>
bool copyText(char (&dst)[N], std::string_view src) {
  return copyText(std::span<char>(dst, N), src);
}

// Letter case is folded for ASCII only, by hand: the program never leaves the C locale, where
// tolower does the same as a function call per character, and these run for every listing row
// and file name.
constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

inline bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix);
// Position of the first occurrence of needle in text, letter case aside; npos when absent.
std::size_t findIgnoreCase(std::string_view text, std::string_view needle);

// The leading decimal number of text as strtol reads it (blanks, sign, digits), saturated to the
// int range; 0 when there are no digits.
int leadingInt(std::string_view text);

// The leading run of decimal digits (no sign, no blanks) as an unsigned number, saturated; 0 when
// the text does not begin with a digit.
unsigned long long leadingDigits(std::string_view text);

// text with every byte outside printable ASCII (space to '~') written as "\xHH", so that a stored
// value can never send control sequences to a terminal or a page.
std::string escapeUnprintable(std::string_view text);

// Calls each(line) for every line of text, without its '\n'; a last line without one counts.
template <typename Each>
void forEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) {
      return;
    }
    text.remove_prefix(end + 1);
  }
}
