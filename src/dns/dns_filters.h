#pragma once

#include <string_view>

// The ignore lists of the import, as the command line gives them (array and count; a null array
// is an empty list; null items are passed over).

// True when source equals an item, letter case aside.
bool isIgnoredHost(std::string_view source, char* const* list, int count);

// True when an item matches website, letter case aside: "*SUFFIX" (at least one character after
// the '*') when the website ends with SUFFIX, any other item (a lone "*" too) when it is equal.
bool isIgnoredWebsite(std::string_view website, char* const* list, int count);
