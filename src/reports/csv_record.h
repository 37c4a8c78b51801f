#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

// One CSV record as RFC 4180 writes it: fields joined by commas, a field that holds a comma, a
// double quote, a CR or an LF enclosed in double quotes with each double quote doubled, and CRLF
// at the end. Values are written as they are (no formula guard), so a reader gets them back
// exactly.
std::string csvRecord(std::initializer_list<std::string_view> fields);

// csvRecord written to out.
void printCsvRecord(std::FILE* out, std::initializer_list<std::string_view> fields);
