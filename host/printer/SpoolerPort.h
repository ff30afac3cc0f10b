// SpoolerPort: a spooler queue as the printer, each copy one job.
#pragma once

#include <memory>
#include <string>

#include "devices/PrinterPort.h"
#include "host/printer/PrinterPorts.h"

namespace host {

// The port of `queue` (empty: the spooler's default destination). A text job carries the bytes as
// UTF-8 text; a raw job carries them as they are. Built without the spooler, the port finds no
// spooler, as when none is running. Each copy is a job of its own; in a batch run the copies
// gather into one job, handed over at the run's end (or at Close).
std::unique_ptr<devices::PrinterPort> MakeSpoolerPort(std::string queue, bool raw,
                                                      PrintRun run = PrintRun::Interactive);

}  // namespace host
