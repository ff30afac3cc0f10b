// DevicePort: a printer device (a parallel or USB printer, a serial line, a terminal), kept open for
// the run and written one byte per write.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "devices/PrinterPort.h"
#include "host/os/Descriptor.h"

namespace host {

// The port of the character device open on `fd` (`st` its status), raw while it is open; null when
// it is no present printer (a parallel port whose status cannot be read) or cannot be made raw.
std::unique_ptr<devices::PrinterPort> MakeDevicePort(Descriptor fd, const struct stat& st,
                                                     std::chrono::milliseconds sendTimeout);

}  // namespace host
