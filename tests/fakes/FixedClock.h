// FixedClock: a Clock that always tells the time it was set to.
#pragma once

#include "devices/Clock.h"

namespace fakes {

class FixedClock : public devices::Clock {
 public:
  explicit FixedClock(devices::LocalTime now = {}) : time(now) {}
  devices::LocalTime Now() override { return time; }

  devices::LocalTime time;
};

}  // namespace fakes
