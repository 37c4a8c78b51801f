/*
 * Splits a DNS query log line into words and turns them into a dns_usage record. readLinePiece
 * supplies the text, scanQueryLine finds and checks the fields, and fillQueryRecord copies them
 * out, which should happen only after a kQuery result. The fields and the piece are views, so the
 * line buffer must stay unchanged until the record is filled.
 */
#include "dns/query_line.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "dates/date_values.h"
#include "dns/dns_usage.h"
#include "platform/text.h"

namespace {

bool isBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

void skipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) {
    ++pos;
  }
}

// The next word after any blanks; empty when the text ends first.
std::string_view nextWord(std::string_view text, std::size_t& pos) {
  skipBlanks(text, pos);
  const std::size_t start = pos;
  while (pos < text.size() && !isBlank(text[pos])) {
    ++pos;
  }
  return text.substr(start, pos - start);
}

// A signed decimal number after any blanks, saturated rather than overflowed.
bool nextNumber(std::string_view text, std::size_t& pos, int& value) {
  // When no number follows, pos is left after the blanks; otherwise it ends just past the last
  // digit.
  skipBlanks(text, pos);
  std::size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !isDigit(text[i])) {
    return false;
  }
  long long magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Capping at 2147483648 on every digit keeps the next multiplication within long long. That
    // value negated is INT_MIN, while the positive case is lowered to INT_MAX below.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) {
      magnitude = static_cast<long long>(INT_MAX) + 1;
    }
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int>(signedValue > INT_MAX ? INT_MAX : signedValue);
  pos = i;
  return true;
}

}  // namespace

QueryLineScan scanQueryLine(std::string_view line, QueryLineFields& fields) {
  // Clears the fields of the previous line; after kSkipped some may already be filled.
  fields = QueryLineFields{};
  const std::size_t tag = line.find(QUERY_TAG);
  if (tag == std::string_view::npos) {
    return QueryLineScan::kNotQuery;
  }

  std::size_t pos = 0;
  fields.month = nextWord(line, pos);
  if (fields.month.empty() || !nextNumber(line, pos, fields.day)) {
    return QueryLineScan::kSkipped;
  }
  // The time word may follow the digits directly ("25x" gives day 25 and time "x").
  fields.time = nextWord(line, pos);
  if (fields.time.empty() || fields.month.size() > kMaxDateWordLength ||
      fields.time.size() > kMaxDateWordLength) {
    return QueryLineScan::kSkipped;
  }

  pos = tag;
  nextWord(line, pos);  // query[TYPE]: every record type is recorded alike
  fields.website = nextWord(line, pos);
  nextWord(line, pos);  // "from"
  fields.source = nextWord(line, pos);
  if (fields.website.empty() || fields.source.empty() ||
      fields.website.size() > kMaxWebsiteLength || fields.source.size() > kMaxSourceLength) {
    return QueryLineScan::kSkipped;
  }
  return QueryLineScan::kQuery;
}

bool readLinePiece(std::FILE* f, char (&buffer)[kLineBufferSize], std::string_view& piece) {
  buffer[0] = '\0';
  // fgets counts the terminator in its limit, so 1023 reads at most 1022 characters.
  if (std::fgets(buffer, kMaxLinePiece + 1, f) == nullptr) {
    return false;
  }
  // A NUL byte inside a line ends what the line-based scan can see of it.
  piece = std::string_view(buffer, std::strlen(buffer));
  return true;
}

void fillQueryRecord(const QueryLineFields& fields, dns_usage& record) {
  record = dns_usage{};
  // Nine characters plus the terminator, the width scanQueryLine enforces through
  // kMaxDateWordLength.
  char month[10];
  char time[10];
  copyText(month, fields.month);
  copyText(time, fields.time);
  record.datetimestamp = getDateTimeValue(month, fields.day, time);
  record.datestamp = getDateTimeValue(month, fields.day, nullptr);
  copyText(record.website, fields.website);
  copyText(record.sourceip, fields.source);
}
