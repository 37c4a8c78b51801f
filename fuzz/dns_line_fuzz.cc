// A DNS query log with the three lists of the import: the log is written by the resolver from
// names that anyone on the network can ask for, the lists come from the command line. Input:
// the log, then the ignore-host, ignore-website and combine values, separated by NUL bytes.
// The recorder is stood in for by its pure steps (key choice, statement echo): no database.
// Stamps are read in every known form and converted under a fixed "now".

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/exit.h"
#include "cli/parameters.h"
#include "dates/date_values.h"
#include "dns/dns_filters.h"
#include "dns/dns_statements.h"
#include "dns/dns_usage.h"
#include "dns/log_reader.h"
#include "dns/query_line.h"
#include "dns/query_time.h"
#include "fuzz_support.h"
#include "platform/text.h"

namespace {

struct List {
  char** items = nullptr;
  int count = 0;
  ~List() { CleanupMemoryFor2DString(&items, count); }
};

// Reads one list the way the import does, from a command line that holds only that flag.
void readList(const char* flag, const std::string& value, int itemSize, List& list) {
  std::string argument = std::string(flag) + value;
  char program[] = "vellumtap";
  char* argv[] = {program, argument.data(), nullptr};
  list.count = CheckForParameterAs2DString(flag, 2, argv, &list.items, ',', itemSize, -1);
  fuzz::check(list.count >= 0, "negative item count");
  fuzz::check((list.count == 0) == (list.items == nullptr), "item count and array disagree");
  for (int i = 0; i < list.count; ++i) {
    fuzz::check(list.items[i] != nullptr, "missing list item");
    fuzz::check(std::strlen(list.items[i]) < static_cast<std::size_t>(itemSize),
                "list item past its buffer", list.items[i]);
  }
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void checkWord(std::string_view word, std::size_t widest, const char* what) {
  fuzz::check(!word.empty() && word.size() <= widest, what, word);
  for (char c : word) {
    fuzz::check(!isBlank(c), what, word);
  }
}

// The recorder's key choice: the first non-empty key that is the website or ends it after a dot.
const char* combineKey(std::string_view website, const List& combine) {
  for (int i = 0; i < combine.count; ++i) {
    const std::string_view key = combine.items[i];
    if (!key.empty() && (equalsIgnoreCase(website, key) ||
                         endsWithIgnoreCase(website, std::string(".") + std::string(key)))) {
      return combine.items[i];
    }
  }
  return nullptr;
}

// The import's piecewise echo must read exactly as the statement text with its literals.
void checkEcho(DnsStatements::Kind kind, const std::string_view* values, int count) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  fuzz::check(out != nullptr, "open_memstream");
  DnsStatements::printEcho(out, kind, values, count);
  std::fclose(out);
  const std::string echo(text, size);
  std::free(text);
  fuzz::check(echo == withLiterals(DnsStatements::sqlText(kind), values, count),
              "piecewise echo differs", echo);
}

void recordStandIn(const dns_usage& record, const List& combine) {
  const std::size_t website = fuzz::fieldLength(record.website, "website without terminator");
  const std::size_t source = fuzz::fieldLength(record.sourceip, "source without terminator");
  fuzz::check(website <= 99 && source <= 45, "record field over its width");
  for (std::string_view field :
       {std::string_view(record.website), std::string_view(record.sourceip)}) {
    for (char c : field) {
      fuzz::check(c >= '!' && c <= '~', "byte outside printable ASCII kept", field);
    }
  }
  const char* key = combineKey(record.website, combine);
  if (key != nullptr) {
    fuzz::check(findIgnoreCase(record.website, key) != std::string_view::npos,
                "combine key not in the website", key);
  }
  // The echo puts hostile names into a statement's text: every quote must stay doubled.
  const std::string_view values[] = {"2010-11-26 10:15:32", key ? key : record.website,
                                     record.sourceip, "2010-11-26 00:00:00"};
  const std::string echo =
      withLiterals(DnsStatements::sqlText(DnsStatements::kInsertWebsite), values, 4);
  checkEcho(DnsStatements::kInsertWebsite, values, 4);
  const std::string pattern = std::string("%.") + record.website;
  const std::string_view keyValues[] = {values[0], values[1], values[2], values[3], pattern};
  checkEcho(DnsStatements::kUpdateKey, keyValues, 5);
  for (const std::string_view value : values) {
    const std::string literal = sqlLiteral(value);
    fuzz::check(literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'',
                "literal not quoted", literal);
    std::size_t quotes = 0;
    for (char c : literal) {
      quotes += c == '\'' ? 1 : 0;
    }
    fuzz::check(quotes % 2 == 0, "quote left undoubled in a literal", literal);
    fuzz::check(echo.find(literal) != std::string::npos, "value missing from the echo", literal);
  }
}

// The lines the reader must give for log: each run of bytes up to a line end (kept) or the end
// of the log, cut at its first NUL byte, except those longer than kMaxLogLineLength, which are
// passed over whole. *total counts them all.
std::vector<std::string_view> expectedLines(std::string_view log, long* total) {
  std::vector<std::string_view> lines;
  *total = 0;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t lineEnd = log.find('\n', start);
    const std::size_t next = lineEnd == std::string_view::npos ? log.size() : lineEnd + 1;
    const std::size_t length = (lineEnd == std::string_view::npos ? log.size() : lineEnd) - start;
    ++*total;
    if (length <= kMaxLogLineLength) {
      const std::string_view line = log.substr(start, next - start);
      lines.push_back(line.substr(0, line.find('\0')));
    }
    start = next;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The log itself may hold NUL bytes; the lists are whatever follows the last three.
  std::size_t logSize = size;
  std::vector<std::string> values;
  for (int n = 0; n < 3; ++n) {
    const void* nul = logSize > 0 ? memrchr(data, 0, logSize) : nullptr;
    if (nul == nullptr) {
      break;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
    values.insert(values.begin(),
                  std::string(reinterpret_cast<const char*>(data) + at + 1, logSize - at - 1));
    logSize = at;
  }
  values.resize(3);

  List ignoreHosts;
  List ignoreWebsites;
  List combine;
  try {
    readList(APP_FLAG_DNSIGNOREHOSTLIST, values[0], MAX_DNS_HOST_LENGTH, ignoreHosts);
    readList(APP_FLAG_DNSIGNOREWEBSITELIST, values[1], MAX_WEBSITE_LENGTH, ignoreWebsites);
    readList(APP_FLAG_DNSCOMBINEWEBSITELIST, values[2], MAX_WEBSITE_LENGTH, combine);
  } catch (const ExitRequest&) {
    return 0;  // a value over 1023 characters is refused, as the command line is
  }

  std::FILE* f = fuzz::openBytes(data, logSize);
  if (f == nullptr) {
    return 0;
  }
  QueryTimes times(1'800'000'000);
  long total = 0;
  const std::vector<std::string_view> expected =
      expectedLines(std::string_view(reinterpret_cast<const char*>(data), logSize), &total);
  std::size_t lineCount = 0;
  const auto log = LogReader::fromStream(f);
  std::string_view piece;
  while (log->next(piece)) {
    fuzz::check(lineCount < expected.size() && piece == expected[lineCount],
                "line not as the log has it", piece);
    ++lineCount;
    QueryLineFields fields;
    if (scanQueryLine(piece, fields) != QueryLineScan::kQuery) {
      continue;
    }
    const LogStamp& stamp = fields.stamp;
    fuzz::check(stamp.month >= 1 && stamp.month <= 12 && stamp.day >= 1 && stamp.day <= 31 &&
                    stamp.hour <= 23 && stamp.minute <= 59 && stamp.second <= 60 &&
                    stamp.year <= 9999 && (!stamp.offsetMinutes || *stamp.offsetMinutes < 1440),
                "stamp field out of range");
    checkWord(fields.website, kMaxWebsiteLength, "website");
    checkWord(fields.source, kMaxSourceLength, "source");
    fuzz::check(piece.find(QUERY_TAG) != std::string_view::npos, "query without its tag");

    dns_usage record;
    if (!fillQueryRecord(fields, times, record)) {
      continue;
    }
    fuzz::check(std::string_view(record.website) == fields.website, "website cut");
    fuzz::check(std::string_view(record.sourceip) == fields.source, "source cut");

    if (!isIgnoredHost(record.sourceip, ignoreHosts.items, ignoreHosts.count) &&
        !isIgnoredWebsite(record.website, ignoreWebsites.items, ignoreWebsites.count)) {
      recordStandIn(record, combine);
    }
  }
  fuzz::check(lineCount == expected.size() && log->linesRead() == total && log->failure().empty(),
              "lines missing or miscounted");
  std::fclose(f);
  return 0;
}
