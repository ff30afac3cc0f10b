// SpoolerPort: a spooler queue as the printer, each copy one job.
#pragma once

#include <memory>
#include <string>

#include "devices/PrinterPort.h"

namespace host {

// The port of `queue` (empty: the spooler's default destination). A text job carries the bytes as
// UTF-8 text; a raw job carries them as they are. Built without the spooler, the port finds no
// spooler, as when none is running.
std::unique_ptr<devices::PrinterPort> MakeSpoolerPort(std::string queue, bool raw);

}  // namespace host
