// SystemClock: the local calendar fields, as the C library breaks the time down.
#include "host/os/SystemClock.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = ::getenv("TZ")) {
      saved_ = old;
      hadZone_ = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (hadZone_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(SystemClockTest, GivesTheLocalDateAndTime) {
  // A zone far from UTC, so that a clock reading UTC instead of local time shows.
  ZoneGuard zone("XYZ-13");
  host::SystemClock clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The clock the program reads: time() reads a coarse one that may lag it by a tick.
    const auto seconds = [] {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      return now.tv_sec;
    };
    const time_t before = seconds();
    devices::LocalTime now = clock.Now();
    if (seconds() != before) continue;  // a second boundary passed in between
    tm expected{};
    ASSERT_NE(::localtime_r(&before, &expected), nullptr);
    EXPECT_EQ(now.year, expected.tm_year + 1900);
    EXPECT_EQ(now.month, expected.tm_mon + 1);
    EXPECT_EQ(now.day, expected.tm_mday);
    EXPECT_EQ(now.hour, expected.tm_hour);
    EXPECT_EQ(now.minute, expected.tm_min);
    EXPECT_EQ(now.second, expected.tm_sec);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
    return;
  }
  FAIL() << "the clock never held still for a second";
}

}  // namespace
