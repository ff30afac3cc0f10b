// ParallelPort: the system's printer ports (parallel and USB printers), whose status lines tell
// of paper out and a fault while a byte waits.
#pragma once

#include <sys/stat.h>

#include <optional>

namespace host {

// The parallel printer used when no printer is set; null where the system names none.
const char* DefaultParallelPrinter();

enum class PrinterPortKind {
  None,          // no printer port: its status is not asked
  StatusAsked,   // a printer port whose status is read where it can be (a USB printer)
  StatusNeeded,  // a parallel port, present only when its status can be read (a port installed)
};

// What the character device whose status is `st` is.
PrinterPortKind PrinterPortOf(const struct stat& st);

struct PortStatus {
  bool paperOut = false;
  bool fault = false;
};

// The status lines of the printer port open on `fd`; empty when they cannot be read.
std::optional<PortStatus> ReadPortStatus(int fd);

}  // namespace host
