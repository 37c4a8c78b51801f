// Date filters and range texts as the user types them (flags=startdate=, flags=enddate=, the
// purge's today-N) and the date values that the conversions build from them. Input: a mode byte,
// eight bytes for each of two raw date values and four for a day count, then the text.

#include <cstring>

#include "accounting/listing_parser.h"
#include "cli/date_keywords.h"
#include "cli/parameters.h"
#include "database/usage_queries.h"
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

// Rows of the summarise's query, whose dates come from the database file: each line of the text
// is one row's date. Every amount must land in the day slot of its row, within 0..90.
void checkRangeRows(const std::string& text, DateValue presetStart, std::uint8_t mode) {
  static HostTable table;
  resetList(table, MAX_CLIENTCOUNT);
  start_date = presetStart;
  static const char* const kHosts[] = {"198.51.100.10", "198.51.100.1", "203.0.113.7"};
  struct Row {
    std::string date;
    const char* host;
    int expectedDay = -1;
  };
  std::vector<Row> rows;
  std::size_t from = 0;
  while (from <= text.size() && rows.size() < 8) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) {
      to = text.size();
    }
    rows.push_back({text.substr(from, to - from), kHosts[(mode >> (2 + rows.size() % 3)) % 3]});
    from = to + 1;
  }
  ipt_select_cbd cbd{table.data(), 0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string in = std::to_string((i + 1) * 1048576);
    const std::string out = std::to_string((i + 1) * 2 * 1048576);
    char* values[] = {const_cast<char*>(rows[i].host), const_cast<char*>(in.c_str()),
                      const_cast<char*>(out.c_str()), nullptr, rows[i].date.data()};
    const bool known = findHostSlot(table, rows[i].host) >= 0 &&
                       table[static_cast<std::size_t>(findHostSlot(table, rows[i].host))].ip[0];
    callbackSELECTRange(&cbd, 5, values, nullptr);
    // A host's first row goes to day 0 while the range has no start yet; every other row to
    // its day counted from the start (which the first row may have moved back).
    rows[i].expectedDay =
        !known && start_date == 0 ? 0 : GetDayIndex(start_date, getDateValue(rows[i].date.c_str()));
  }
  for (const data_t& slot : table) {
    for (int day = 0; day < MAX_RANGE; ++day) {
      if (slot.bytes_in[day] == 0 && slot.bytes_out[day] == 0) {
        continue;
      }
      const double n = slot.bytes_in[day];
      fuzz::check(slot.bytes_out[day] == 2 * n, "in and out of different rows", slot.ip);
      const std::size_t i = static_cast<std::size_t>(n) - 1;
      fuzz::check(n >= 1 && i < rows.size() && rows[i].host == std::string_view(slot.ip),
                  "amount of no row of this host", slot.ip);
      fuzz::check(rows[i].expectedDay == day, "amount outside its row's day slot", rows[i].date);
    }
  }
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

  checkRangeRows(text, (mode & 2) != 0 ? rawBase : 0, mode);

  // A log line's month word, day and time word.
  const std::size_t split = text.find(' ');
  const std::string month = text.substr(0, split == std::string::npos ? text.size() : split);
  const std::string time = split == std::string::npos ? std::string() : text.substr(split + 1);
  getDateTimeValue(month.c_str(), days, (mode & 0x80) != 0 ? nullptr : time.c_str());
  return 0;
}
