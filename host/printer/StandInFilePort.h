// StandInFilePort: a regular file that stands in for the printer, opened by its name and locked for
// each copy, its bytes written at the copy's end.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "devices/PrinterPort.h"
#include "host/os/Descriptor.h"

namespace host {

// The port of the file named `path`. `first`, when valid, is open on it already and takes the
// first copy; else the first copy opens the name as every later one does.
std::unique_ptr<devices::PrinterPort> MakeStandInFilePort(std::string path, Descriptor first,
                                                          std::chrono::milliseconds sendTimeout);

}  // namespace host
