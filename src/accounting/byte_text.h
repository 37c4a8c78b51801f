#pragma once

#include <string_view>

#include "accounting/amounts.h"

// Counter texts as the firewall tools print them: plain digits (a listing taken with -x), or a
// number with a K, M or G scale letter (one taken without).

// A byte count as text, optionally with a K/M/G scale letter anywhere in it, in the unit
// cConvertToType (K, M, G, T; any other letter means bytes).
double ConvertBytesStringToNumber(const char* pBytes, char cConvertToType);
// The same for a counter text that need not end in a NUL (and holds none).
double bytesTextToNumber(std::string_view text, char cConvertToType);

// A counter text as whole bytes: plain digits exactly (held at the largest amount beyond it), a
// scaled or fractional form rounded to the nearest byte.
Bytes counterBytes(std::string_view text);
