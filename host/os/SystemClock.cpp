// SystemClock: clock_gettime and localtime_r.
#include "host/os/SystemClock.h"

#include <time.h>

namespace host {

devices::LocalTime SystemClock::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // A time the C library cannot break down leaves the clock at its start value.
  if (::localtime_r(&now.tv_sec, &local) == nullptr) return devices::LocalTime{};
  devices::LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  // A leap second (60) is the last second of its minute.
  time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  time.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return time;
}

}  // namespace host
