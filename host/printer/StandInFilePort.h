// StandInFilePort: a regular file that stands in for the printer, opened by its name and locked for
// each copy, its bytes written at the copy's end.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "devices/PrinterPort.h"
#include "host/os/Descriptor.h"
#include "host/printer/PrinterPorts.h"

namespace host {

// The port of the file named `path`. `first`, when valid, is open on it already and takes the
// first copy; else the first copy opens the name as every later one does.
// In a batch run the file stays open and locked for a run of copies (each still written at its
// end) rather than for one: the batch pays for the opening and the locks once a run.
std::unique_ptr<devices::PrinterPort> MakeStandInFilePort(std::string path, Descriptor first,
                                                          std::chrono::milliseconds sendTimeout,
                                                          PrintRun run = PrintRun::Interactive);

}  // namespace host
