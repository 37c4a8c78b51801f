#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

struct dns_usage;

// The fields of one DNS query log line, as views into the line.
struct QueryLineFields {
  std::string_view month;
  int day = -1;
  std::string_view time;
  std::string_view website;
  std::string_view source;
};

enum class QueryLineScan {
  kQuery,     // every field read and within its width
  kNotQuery,  // no "query[" in the line
  kSkipped,   // a query line whose fields could not all be read, or one is too long
};

// Widest field values kept; a longer one skips the line rather than record a cut name.
inline constexpr std::size_t kMaxDateWordLength = 9;
inline constexpr std::size_t kMaxWebsiteLength = 99;
inline constexpr std::size_t kMaxSourceLength = 19;

// Reads "MONTH DAY TIME" from the start and "query[..] WEBSITE word SOURCE" from the first
// "query[". Words are runs of non-blank characters; the day is a signed decimal number,
// saturated to the int range.
QueryLineScan scanQueryLine(std::string_view line, QueryLineFields& fields);

// The query record of a scanned line: both times from the month, day and time words (the
// current year), the website and the source address (their widths checked by the scan).
void fillQueryRecord(const QueryLineFields& fields, dns_usage& record);

// Line buffer of the import: a line longer than kMaxLinePiece characters is read in pieces,
// each taken as a line of its own.
inline constexpr int kLineBufferSize = 1024;
inline constexpr int kMaxLinePiece = 1022;

// Reads the next line piece (its line end kept) into buffer; false at the end of the stream.
bool readLinePiece(std::FILE* f, char (&buffer)[kLineBufferSize], std::string_view& piece);
