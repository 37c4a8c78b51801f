#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "accounting/listing_line.h"
#include "platform/text.h"

// Where a listing line's columns stand. A rule row is a line whose first two fields are
// counters (digits, with a scale letter when the listing was not taken with -x, and a fraction
// before the letter where the tool printed one: "1.5M"), followed by
//   [target] prot [opt] in out source destination [matches and comments...]
// The target is blank for rules without one; opt is blank in ip6tables listings of older
// releases. Blank columns print no token, so the source and destination are found by column:
// the opt field ([-!][-f]) places them when present; when it is blank, a source can be told
// from an out interface, as interface names never hold ':' or '/'.

// "0.0.0.0" and "anywhere" begin any address as iptables prints it, "::/0" as ip6tables does. The
// first character rules out nearly every host at once.
inline bool isAnyAddress(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  switch (text[0]) {
    case '0':
      return text.starts_with("0.0.0.0");
    case 'a':
    case 'A':
      return startsWithIgnoreCase(text, "anywhere");
    case ':':
      return text.starts_with("::/0");
    default:
      return false;
  }
}

// The index of a rule row's source token (its destination follows it), or 0 when the line is
// not a rule row: its first two fields are not counters, or it ends before its destination.
std::size_t sourceColumnOf(const ListingLine& line);

// How a line that is not a rule row is quoted: its first tokens, one blank apart, cut to 60
// characters (then "..."), with every byte that is not printable ASCII shown as '?'.
std::string quoteOf(const ListingLine& line);
