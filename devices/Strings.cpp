// Strings: the date and time stamps, JoinStrings and StringsEqual.
#include "devices/Strings.h"

#include <chrono>
#include <new>

#include "runtime/ProgramEnd.h"

namespace devices {

namespace {

// Two digits with a leading zero; values outside 0-99 never come from the clock, but are kept
// to their last two digits so that the stamp keeps its fixed length.
void PutTwoDigits(runtime::Text& out, int value) {
  if (value < 0) value = -value;
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

runtime::Text DateString(const LocalTime& now, DateStyle style) {
  runtime::Text date;
  if (style == DateStyle::Iso) {
    PutTwoDigits(date, now.year / 100);
    PutTwoDigits(date, now.year);
    date += '-';
    PutTwoDigits(date, now.month);
    date += '-';
    PutTwoDigits(date, now.day);
    return date;
  }
  PutTwoDigits(date, now.month);
  date += '-';
  PutTwoDigits(date, now.day);
  date += '-';
  PutTwoDigits(date, now.year / 100);
  PutTwoDigits(date, now.year);
  return date;
}

runtime::Text IsoDateTime(const LocalTime& now) {
  LocalTime shown = now;
  runtime::Text time = TimeString(now);
  if (time == "24:00:00") {
    // The last half second of the day: the next day's midnight.
    using namespace std::chrono;
    year_month_day next{sys_days{year{now.year} / now.month / now.day} + days{1}};
    shown.year = static_cast<int>(next.year());
    shown.month = static_cast<int>(static_cast<unsigned>(next.month()));
    shown.day = static_cast<int>(static_cast<unsigned>(next.day()));
    time = "00:00:00";
  }
  return DateString(shown, DateStyle::Iso) + "T" + time;
}

runtime::Text TimeString(const LocalTime& now) {
  int hour = now.hour, minute = now.minute, second = now.second;
  // To the nearest second, carrying into the minute and the hour; the hour is not wrapped and
  // the date is left alone, so the last half second of the day reads 24:00:00.
  if (now.hundredths >= 50 && ++second == 60) {
    second = 0;
    if (++minute == 60) {
      minute = 0;
      ++hour;
    }
  }
  runtime::Text time;
  PutTwoDigits(time, hour);
  time += ':';
  PutTwoDigits(time, minute);
  time += ':';
  PutTwoDigits(time, second);
  return time;
}

runtime::Text JoinStrings(const runtime::Text& left, const runtime::Text& right,
                          std::source_location caller) {
  if (left.size() + right.size() > runtime::kMaxTextLength) {
    runtime::RaiseError(runtime::ErrorNumber::IllegalFunctionCall, caller);
  }
  try {
    runtime::Text joined;
    joined.reserve(left.size() + right.size());
    joined += left;
    joined += right;
    return joined;
  } catch (const std::bad_alloc&) {
    runtime::RaiseError(runtime::ErrorNumber::OutOfStringSpace, caller);
  }
}

bool StringsEqual(const runtime::Text& a, const runtime::Text& b) { return a == b; }

}  // namespace devices
