#pragma once

#include "dates/date_values.h"

// The first and last calendar day that some rows cover, both days included; both 0 while no day
// is known. It is handed from whatever reads rows to whatever writes or prints them.
struct DayWindow {
  DateValue first = 0;
  DateValue last = 0;

  bool known() const { return first != 0; }

  // Widens the window to take in day (a day of 0 is no day).
  void include(DateValue day) {
    if (day == 0) {
      return;
    }
    if (first == 0 || day < first) {
      first = day;
    }
    if (day > last) {
      last = day;
    }
  }
};
