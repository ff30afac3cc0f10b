// SystemClock: the system's local date and time, to the hundredth of a second.
#pragma once

#include "devices/Clock.h"

namespace host {

class SystemClock final : public devices::Clock {
 public:
  devices::LocalTime Now() override;
};

}  // namespace host
