// Pipes: a pipe whose ends are closed on exec.
#pragma once

#include <optional>

#include "host/os/Descriptor.h"

namespace host {

struct PipeEnds {
  Descriptor readEnd;
  Descriptor writeEnd;
};

// A new pipe, both ends close-on-exec and given the file status flags `statusFlags` (O_NONBLOCK);
// empty with errno set when none can be had.
std::optional<PipeEnds> OpenPipe(int statusFlags = 0);

}  // namespace host
