#include "dns/log_stamp.h"

#include "platform/text.h"

namespace {

// A cursor over the line; every read either consumes what it matched or fails the stamp.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atBlank() const {
    return pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t');
  }
  std::string_view rest() const { return text_.substr(pos_); }

  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Exactly `width` decimal digits.
  bool digits(int width, int& value) {
    if (text_.size() - pos_ < static_cast<std::size_t>(width)) {
      return false;
    }
    int v = 0;
    for (int i = 0; i < width; ++i) {
      const char c = text_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') {
        return false;
      }
      v = v * 10 + (c - '0');
    }
    pos_ += static_cast<std::size_t>(width);
    value = v;
    return true;
  }

  // One or two digits (a day of the month; syslog pads a single digit with a blank before it).
  bool shortNumber(int& value) { return digits(2, value) || digits(1, value); }

  // One or more blanks.
  bool blanks() {
    if (!atBlank()) {
      return false;
    }
    while (atBlank()) {
      ++pos_;
    }
    return true;
  }

  // A three-letter word from names (twelve or seven of them), letter case aside; its index.
  template <std::size_t N>
  bool name(const char* const (&names)[N], int& index) {
    if (text_.size() - pos_ < 3) {
      return false;
    }
    const std::string_view word = text_.substr(pos_, 3);
    for (std::size_t i = 0; i < N; ++i) {
      if (equalsIgnoreCase(word, names[i])) {
        pos_ += 3;
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kWeekdays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

bool timeOfDay(Cursor& in, LogStamp& stamp) {
  return in.digits(2, stamp.hour) && in.literal(':') && in.digits(2, stamp.minute) &&
         in.literal(':') && in.digits(2, stamp.second) && stamp.hour <= 23 && stamp.minute <= 59 &&
         stamp.second <= 60;
}

// "Dec 15 10:43:59" and, with weekday and year, logread's "Tue Dec 15 10:43:59 2026".
bool monthDayTime(Cursor& in, LogStamp& stamp) {
  int month = 0;
  if (!in.name(kMonths, month) || !in.blanks() || !in.shortNumber(stamp.day) || !in.blanks() ||
      !timeOfDay(in, stamp)) {
    return false;
  }
  stamp.month = month + 1;
  return stamp.day >= 1 && stamp.day <= 31;
}

// "2026-12-15T10:43:59[.fraction](Z|+01:00|+0100)". The fraction is read and dropped: rows keep
// whole seconds.
bool rfc3339(Cursor& in, LogStamp& stamp) {
  if (!in.digits(4, stamp.year) || !in.literal('-') || !in.digits(2, stamp.month) ||
      !in.literal('-') || !in.digits(2, stamp.day) || !in.literal('T') || !timeOfDay(in, stamp)) {
    return false;
  }
  if (stamp.year == 0 || stamp.month < 1 || stamp.month > 12 || stamp.day < 1 || stamp.day > 31) {
    return false;
  }
  if (in.literal('.')) {
    int digit = 0;
    if (!in.digits(1, digit)) {
      return false;
    }
    while (in.digits(1, digit)) {
    }
  }
  if (in.literal('Z') || in.literal('z')) {
    stamp.offsetMinutes = 0;
    return true;
  }
  const bool east = in.literal('+');
  if (!east && !in.literal('-')) {
    return false;
  }
  int hours = 0;
  int minutes = 0;
  if (!in.digits(2, hours)) {
    return false;
  }
  in.literal(':');
  if (!in.digits(2, minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  stamp.offsetMinutes = (east ? 1 : -1) * (hours * 60 + minutes);
  return true;
}

}  // namespace

std::optional<LogStamp> readLogStamp(std::string_view line, std::string_view* rest) {
  LogStamp stamp;
  Cursor in(line);
  bool read = false;
  if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
    read = rfc3339(in, stamp);
  } else {
    int weekday = 0;
    Cursor withWeekday = in;
    if (withWeekday.name(kWeekdays, weekday) && withWeekday.blanks()) {
      read = monthDayTime(withWeekday, stamp) && withWeekday.blanks() &&
             withWeekday.digits(4, stamp.year) && stamp.year != 0;
      in = withWeekday;
    } else {
      read = monthDayTime(in, stamp);
    }
  }
  if (!read || !in.atBlank()) {
    return std::nullopt;
  }
  if (rest != nullptr) {
    *rest = in.rest();
  }
  return stamp;
}
