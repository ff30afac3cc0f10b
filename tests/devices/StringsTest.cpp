// DateString, TimeString, JoinStrings and StringsEqual.
#include "devices/Strings.h"

#include <gtest/gtest.h>

#include "fakes/ExpectRaises.h"

namespace {

using devices::LocalTime;

// Month and day are padded to two digits, so 3 and 5 give "03-05". The first two rows leave out
// the time, which the date does not depend on.
TEST(StringsTest, DateStringIsMonthDayYear) {
  const struct {
    LocalTime now;
    const char* expected;
  } cases[] = {
      {{1993, 3, 5}, "03-05-1993"},
      {{2001, 12, 31}, "12-31-2001"},
      {{2024, 2, 29, 23, 59, 59, 99}, "02-29-2024"},  // the rounding of the time leaves the date alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(devices::DateString(c.now), c.expected);
  }
}

// DateString keeps the day it is given, while IsoDateTime rounds the time and carries into the
// date. At 23:59:59.50 on 29 February 2024 the date stays 2024-02-29, but the instant becomes
// midnight of 1 March.
TEST(StringsTest, IsoDateAndInstant) {
  const struct {
    LocalTime now;
    const char* date;
    const char* instant;
  } cases[] = {
      {{1993, 3, 5, 14, 7, 9, 0}, "1993-03-05", "1993-03-05T14:07:09"},
      {{2024, 2, 29, 9, 5, 7, 50}, "2024-02-29", "2024-02-29T09:05:08"},
      // The stamp's 24:00:00 is the next day's midnight, across a month's and a year's end.
      {{2024, 2, 29, 23, 59, 59, 50}, "2024-02-29", "2024-03-01T00:00:00"},
      {{2026, 12, 31, 23, 59, 59, 99}, "2026-12-31", "2027-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instant);
    EXPECT_EQ(devices::DateString(c.now, devices::DateStyle::Iso), c.date);
    EXPECT_EQ(devices::IsoDateTime(c.now), c.instant);
  }
}

// Half a second rounds up: 49 hundredths leave 09:05:07 and 50 make it 09:05:08. The carry runs
// through minutes and hours, so 09:59:59.50 gives 10:00:00. The last second of the day becomes
// 24:00:00 and not 00:00:00, which would seem to be the start of the same date.
TEST(StringsTest, TimeStringRoundsToTheNearestSecond) {
  const struct {
    int hour, minute, second, hundredths;
    const char* expected;
  } cases[] = {
      {0, 0, 0, 0, "00:00:00"},
      {9, 5, 7, 49, "09:05:07"},
      {9, 5, 7, 50, "09:05:08"},
      {9, 5, 59, 50, "09:06:00"},
      {9, 59, 59, 50, "10:00:00"},
      {23, 59, 59, 49, "23:59:59"},
      {23, 59, 59, 50, "24:00:00"},
      {14, 7, 9, 0, "14:07:09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    LocalTime now{1993, 3, 5, c.hour, c.minute, c.second, c.hundredths};
    EXPECT_EQ(devices::TimeString(now), c.expected);
  }
}

TEST(StringsTest, JoinStringsUpToTheLongestText) {
  // Half of the longest length, rounded down: 16383 + 16384 = 32767 is just allowed, and 16384 +
  // 16384 = 32768 is one too many.
  const runtime::Text half(16383, 'a');
  EXPECT_EQ(devices::JoinStrings("Name", ": "), "Name: ");
  EXPECT_EQ(devices::JoinStrings("", ""), "");
  // The lengths are given because a plain literal would end at its NUL; the join must keep that
  // byte and the 0xFF.
  EXPECT_EQ(devices::JoinStrings(std::string("a\0b", 3), "\xff"), std::string("a\0b\xff", 4));
  EXPECT_EQ(devices::JoinStrings(half, half + "b").size(), 32767u);
  ExpectRaises(runtime::ErrorNumber::IllegalFunctionCall, devices::JoinStrings(half + "b", half + "b"));
  // The limit is on the result, so a single text that is too long fails even when joined to an
  // empty one.
  ExpectRaises(runtime::ErrorNumber::IllegalFunctionCall,
               devices::JoinStrings("", runtime::Text(32768, 'x')));
}

// Case and trailing blanks count, and nothing is trimmed or folded before comparing.
TEST(StringsTest, StringsEqualIsExact) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},      {"", " ", false},       {"abc", "abc", true},
      {"abc", "ABC", false}, {"abc", "abc ", false}, {"C", "c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + c.b);
    EXPECT_EQ(devices::StringsEqual(c.a, c.b), c.equal);
  }
  // Kept out of the table, whose C strings cannot carry a NUL: two bytes against one must differ,
  // though both read as "a" up to the NUL.
  EXPECT_FALSE(devices::StringsEqual(std::string("a\0", 2), "a"));
}

}  // namespace
