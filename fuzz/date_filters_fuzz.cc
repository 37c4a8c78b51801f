// Date filters and range texts as the user types them (flags=startdate=, flags=enddate=, the
// purge's today-N) and the date values that the conversions build from them. Input: a mode byte,
// eight bytes for each of two raw date values and four for a day count, then the text.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "accounting/listing_parser.h"
#include "cli/date_keywords.h"
#include "cli/parameters.h"
#include "database/maintenance.h"
#include "dates/date_range.h"
#include "dates/date_values.h"
#include "fuzz_support.h"
#include "platform/text.h"

namespace {

bool holdsKeyword(std::string_view filter) {
  return filter.empty() || filter.find(TODAYS_DATE_KEYWORD) != std::string_view::npos ||
         !periodKeyword(filter).empty() || filter == THIS_MONTH_KEYWORD ||
         filter == LAST_MONTH_KEYWORD;
}

bool isDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// YYYYMMDD, or YYYY-MM-DD with separators, of a real calendar day.
bool isResolvedDate(std::string_view text, bool withSeparators) {
  std::string digits(text);
  if (withSeparators) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
      return false;
    }
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
             std::string(text.substr(8, 2));
  }
  if (digits.size() != 8 || !isDigits(digits)) {
    return false;
  }
  const DateValue value = std::stoull(digits);
  return toDateValue(fromDateValue(value)) == value;
}

void checkKeywordResolution(std::string_view text, bool withSeparators) {
  char filter[kParameterBufferSize];
  copyText(filter, text);
  const std::string before(filter);
  ProcessSpecialDateParameter(filter, withSeparators ? 1 : 0);
  const std::string_view after(filter, fuzz::fieldLength(filter, "filter without terminator"));
  if (holdsKeyword(before)) {
    fuzz::check(after == before || isResolvedDate(after, withSeparators),
                "keyword filter neither resolved to a date nor left alone", after);
  } else {
    fuzz::check(after == before, "filter without keyword changed", after);
  }
}

// Rows of the summarise's query, whose days come from the database file: each line of the text
// is one row's day. A row is taken exactly when it names a calendar day of the range, and then
// its amounts land on that day of its host's summary and nowhere else.
void checkSummaryRows(const std::string& text, std::uint64_t rawFirst, std::uint8_t mode) {
  using namespace std::chrono;
  const sys_days firstDay =
      sys_days{2000y / January / 1} + days{static_cast<int>(rawFirst % 20000)};
  const sys_days lastDay = firstDay + days{static_cast<int>(mode % 64) - 8};  // at times backwards
  const DateValue first = toDateValue(year_month_day{firstDay});
  const DateValue last = toDateValue(year_month_day{lastDay});
  static const char* const kHosts[] = {"198.51.100.10", "198.51.100.1", "203.0.113.7"};
  struct Row {
    std::string day;
    std::string host;
    bool taken = false;
  };
  std::vector<Row> rows;
  DailySummary summary(first, last);
  std::size_t from = 0;
  while (from <= text.size() && rows.size() < 8) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) {
      to = text.size();
    }
    Row row{text.substr(from, to - from), kHosts[(mode >> (2 + rows.size() % 3)) % 3]};
    from = to + 1;
    bool repeated = false;  // the query gives each host and day once
    for (const Row& earlier : rows) {
      repeated = repeated || (earlier.day == row.day && earlier.host == row.host);
    }
    if (repeated) {
      continue;
    }
    const Bytes n = static_cast<Bytes>(rows.size() + 1);
    row.taken = summary.add(UsageRow{row.day, row.host, n, 2 * n, ""});
    const bool dayOfRange =
        isResolvedDate(row.day, true) &&
        std::stoull(row.day.substr(0, 4) + row.day.substr(5, 2) + row.day.substr(8, 2)) >= first &&
        std::stoull(row.day.substr(0, 4) + row.day.substr(5, 2) + row.day.substr(8, 2)) <= last;
    fuzz::check(row.taken == dayOfRange, "row taken or refused against its day", row.day);
    rows.push_back(row);
  }
  const auto span = (lastDay - firstDay).count() + 1;
  std::size_t placed = 0;
  for (std::size_t host = 0; host < summary.hostCount(); ++host) {
    const std::vector<StoredRow> written = summary.rowsOf(host);
    fuzz::check(static_cast<long long>(written.size()) == (span > 0 ? span : 0),
                "not one row for each day of the range", std::to_string(written.size()));
    for (const StoredRow& out : written) {
      if (out.in == 0 && out.out == 0) {
        continue;
      }
      const std::size_t i = static_cast<std::size_t>(out.in) - 1;
      fuzz::check(out.out == 2 * out.in && i < rows.size() && rows[i].taken &&
                      rows[i].host == out.host && out.stamp == rows[i].day + " 00:00:00",
                  "amount on another day or host than its row's", out.stamp);
      ++placed;
    }
  }
  std::size_t taken = 0;
  for (const Row& row : rows) {
    taken += row.taken ? 1 : 0;
  }
  fuzz::check(placed == taken, "a row taken but not written back", text);
}

template <typename T>
T takeRaw(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto mode = takeRaw<std::uint8_t>(data, size);
  auto rawBase = takeRaw<std::uint64_t>(data, size);
  auto rawCurrent = takeRaw<std::uint64_t>(data, size);
  const auto days = takeRaw<std::int32_t>(data, size);
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));

  checkKeywordResolution(text, false);
  checkKeywordResolution(text, true);

  // The text as a stored time stamp or a purge bound.
  getDateTimeValueFromString(text.c_str());
  const DateValue fromText = getDateValue(text.c_str());

  // A bound the command line accepts reads the same way everywhere: its SQL text names its own
  // calendar day, and its day number is a real date.
  if (!dateFilterProblem(text)) {
    const DateFilter bound(text);
    const std::string sql = bound.sqlText();
    fuzz::check(sql.size() == 10 || sql.size() == 16 || sql.size() == 19, "odd SQL date text", sql);
    fuzz::check(toDateValue(fromDateValue(bound.day())) == bound.day(), "accepted no real day",
                text);
  }

  // A listing name's date and the day index between dates, from the text or raw values (small
  // ones half the time, so that real dates come up often).
  listingDateOf(text.c_str());
  if ((mode & 1) != 0) {
    rawBase = 20000101 + rawBase % 1000000;
    rawCurrent = 20000101 + rawCurrent % 1000000;
  }
  GetDayIndex(rawBase, rawCurrent);
  GetDayIndex(fromText, rawCurrent);
  const int back = GetDayIndex(rawCurrent, rawBase);
  (void)back;
  modifyDateValueByDays(rawBase, days);
  modifyDateValueByDays(fromText, days);

  checkSummaryRows(text, rawBase, mode);

  // A log line's month word, day and time word.
  const std::size_t split = text.find(' ');
  const std::string month = text.substr(0, split == std::string::npos ? text.size() : split);
  const std::string time = split == std::string::npos ? std::string() : text.substr(split + 1);
  getDateTimeValue(month.c_str(), days, (mode & 0x80) != 0 ? nullptr : time.c_str());
  return 0;
}
