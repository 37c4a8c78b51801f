#include "dates/date_range.h"

#include <chrono>

#include "platform/text.h"

namespace {

constexpr std::size_t kDateLength = 8;            // YYYYMMDD
constexpr std::size_t kMinuteLength = 14;         // YYYYMMDD hh:mm
constexpr std::size_t kSecondLength = 17;         // YYYYMMDD hh:mm:ss
constexpr std::size_t kLongestDateOnlyText = 13;  // anything longer carries a time of day

bool digitsAt(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) {
    return false;
  }
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

int numberAt(std::string_view text, std::size_t from, std::size_t count) {
  return leadingInt(text.substr(from, count));
}

bool isCalendarDate(std::string_view text) {
  using namespace std::chrono;
  const int y = numberAt(text, 0, 4);
  const auto m = static_cast<unsigned>(numberAt(text, 4, 2));
  const auto d = static_cast<unsigned>(numberAt(text, 6, 2));
  // Year 0 has no YYYY-MM-DD that SQLite and the C calendar agree on.
  return y >= 1 && year_month_day{year{y}, month{m}, day{d}}.ok();
}

}  // namespace

DateValue DateFilter::day() const {
  return leadingDigits(text_);
}

std::string DateFilter::sqlText() const {
  const std::string_view text(text_);
  auto part = [&](std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string_view();
  };
  std::string sql;
  sql.append(part(0, 4)).append("-").append(part(4, 2)).append("-").append(part(6, 2));
  if (text.size() > kLongestDateOnlyText) {
    sql.append(" ").append(part(9, 5));
    if (text.size() > kSecondLength - 1) {
      sql.append(part(14, 3));
    }
  }
  return sql;
}

std::string DateFilter::isoText() const {
  std::string iso = sqlText();
  if (iso.size() > 10) {
    iso[10] = 'T';
  }
  return iso;
}

std::string_view DateFilter::archiveDate() const {
  const std::string_view text(text_);
  return text.size() > kDateLength ? text.substr(text.size() - kDateLength) : text;
}

bool DateFilter::hasTimeOfDay() const {
  return text_.size() > kLongestDateOnlyText;
}

std::string DateFilter::sortKey() const {
  std::string key = text_.substr(0, kDateLength);
  key.append(hasTimeOfDay() ? text_.substr(9, 2) + text_.substr(12, 2) : "0000");
  key.append(text_.size() >= kSecondLength ? text_.substr(15, 2) : "00");
  return key;
}

std::optional<std::string> dateFilterProblem(std::string_view text) {
  const bool shapeOk =
      digitsAt(text, 0, kDateLength) &&
      (text.size() == kDateLength ||
       ((text.size() == kMinuteLength || text.size() == kSecondLength) && text[8] == ' ' &&
        digitsAt(text, 9, 2) && text[11] == ':' && digitsAt(text, 12, 2) &&
        (text.size() == kMinuteLength || (text[14] == ':' && digitsAt(text, 15, 2)))));
  if (!shapeOk) {
    return "none of the three forms";
  }
  if (!isCalendarDate(text)) {
    return "no such calendar day";
  }
  if (text.size() > kDateLength && (numberAt(text, 9, 2) > 23 || numberAt(text, 12, 2) > 59 ||
                                    (text.size() == kSecondLength && numberAt(text, 15, 2) > 59))) {
    return "no such time of day";
  }
  return std::nullopt;
}
