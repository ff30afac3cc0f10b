// ParallelPort on Linux: the lp driver's status byte.
#pragma once

#include "host/os/ParallelPort.h"

namespace host {

// The status byte of LPGETSTATUS, read as the port's lines.
PortStatus PortStatusOfLpByte(int status);

}  // namespace host
