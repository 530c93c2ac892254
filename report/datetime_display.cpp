// SPDX-License-Identifier: MIT
#include "report/datetime_display.h"

#include "calendar/date_text.h"

namespace {

// Indexed by the weekday number, with Sunday as 0.
constexpr const char* kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
// A bound for WriteString, not a width: "Wednesday" has 9 letters and its NUL, and shorter names
// stop at theirs.
constexpr std::size_t kLongestName = 10;

}  // namespace

// Hours and minutes take two digits; day and year take as many as they need.
void WriteDateTime(Console& out, LocalCalendarTime t) {
  DATETIME d;
  ToDateTime(d, t);
  WriteTwoDigits(out, d.hours);
  WriteChar(out, ':');
  WriteTwoDigits(out, d.minutes);
  WriteString(out, ", ");
  // Every weekday that reaches here is 0 to 6; anything else shows as "?".
  WriteString(out, t.weekday < 7 ? kWeekdayNames[t.weekday] : "?", kLongestName);
  WriteChar(out, ' ');
  WriteCardinal(out, d.day);
  WriteChar(out, ' ');
  WriteString(out, MonthAbbreviation(d.month), kLongestName);
  WriteChar(out, ' ');
  WriteCardinal(out, d.year);
}
