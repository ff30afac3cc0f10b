// Strings: the date and time stamps and the two text operations the printed form is built with.
#pragma once

#include <source_location>

#include "devices/Clock.h"
#include "runtime/Text.h"

namespace devices {

// MM-DD-YYYY.
runtime::Text DateString(const LocalTime& now);
// HH:MM:SS, brought to the nearest second; the hour is not wrapped (24:00:00 late in the day).
runtime::Text TimeString(const LocalTime& now);
runtime::Text JoinStrings(const runtime::Text& left, const runtime::Text& right,
                          std::source_location caller = std::source_location::current());
bool StringsEqual(const runtime::Text& a, const runtime::Text& b);

}  // namespace devices
