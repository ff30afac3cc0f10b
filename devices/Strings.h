// Strings: the date and time stamps and the two text operations the printed form is built with.
#pragma once

#include <source_location>

#include "devices/Clock.h"
#include "runtime/Text.h"

namespace devices {

// How the date stamp reads: MM-DD-YYYY, or YYYY-MM-DD (ORBIQUIL_DATE=iso). Both are 10 bytes.
enum class DateStyle { MonthDayYear, Iso };

// MM-DD-YYYY, or YYYY-MM-DD.
runtime::Text DateString(const LocalTime& now, DateStyle style = DateStyle::MonthDayYear);
// HH:MM:SS, brought to the nearest second; the hour is not wrapped (24:00:00 late in the day).
runtime::Text TimeString(const LocalTime& now);
// The instant a stamp shows (the date, and the time brought to the nearest second) as ISO 8601:
// YYYY-MM-DDTHH:MM:SS. The stamp's 24:00:00 is written as 00:00:00 of the next day.
runtime::Text IsoDateTime(const LocalTime& now);
runtime::Text JoinStrings(const runtime::Text& left, const runtime::Text& right,
                          std::source_location caller = std::source_location::current());
bool StringsEqual(const runtime::Text& a, const runtime::Text& b);

}  // namespace devices
