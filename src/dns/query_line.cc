#include "dns/query_line.h"

#include "dns/dns_usage.h"
#include "dns/query_time.h"
#include "platform/text.h"

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next word after any blanks; empty when the text ends first.
std::string_view nextWord(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) {
    ++pos;
  }
  const std::size_t start = pos;
  while (pos < text.size() && !isBlank(text[pos])) {
    ++pos;
  }
  return text.substr(start, pos - start);
}

bool isPrintableAscii(std::string_view word) {
  for (char c : word) {
    if (c < '!' || c > '~') {
      return false;
    }
  }
  return true;
}

}  // namespace

QueryLineScan scanQueryLine(std::string_view line, QueryLineFields& fields) {
  fields = QueryLineFields{};
  const std::size_t tag = line.find(QUERY_TAG);
  if (tag == std::string_view::npos) {
    return QueryLineScan::kNotQuery;
  }
  const auto stamp = readLogStamp(line);
  if (!stamp) {
    return QueryLineScan::kSkipped;
  }
  fields.stamp = *stamp;

  std::size_t pos = tag;
  nextWord(line, pos);  // query[TYPE]: every record type is recorded alike
  fields.website = nextWord(line, pos);
  nextWord(line, pos);  // "from"
  fields.source = nextWord(line, pos);
  if (fields.website.empty() || fields.source.empty() ||
      fields.website.size() > kMaxWebsiteLength || fields.source.size() > kMaxSourceLength ||
      !isPrintableAscii(fields.website) || !isPrintableAscii(fields.source)) {
    return QueryLineScan::kSkipped;
  }
  return QueryLineScan::kQuery;
}

bool fillQueryRecord(const QueryLineFields& fields, QueryTimes& times, dns_usage& record) {
  record = dns_usage{};
  const auto converted = times.convert(fields.stamp);
  if (!converted) {
    return false;
  }
  record.datetimestamp = converted->time;
  record.datestamp = converted->dayStart;
  copyText(record.website, fields.website);
  copyText(record.sourceip, fields.source);
  return true;
}
