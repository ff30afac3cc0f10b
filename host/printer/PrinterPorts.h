// PrinterPorts: the printers behind the program's printer channel (a device file, a file
// that stands in for the printer, a spooler queue) and the choice among them by ORBIQUIL_PRINTER.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "devices/PrinterPort.h"
#include "host/os/ParallelPort.h"

namespace host {

// How long a device may keep a byte waiting before it counts as not ready.
constexpr std::chrono::milliseconds kPrinterSendTimeout{10'000};
// How long the spooler may take to answer a connection or a request.
constexpr std::chrono::milliseconds kSpoolerTimeout{3'000};

// How the run prints: forms filled in on the screen, each copy handed over at its end; or a batch
// of forms from data, which a port may hold to the run's end (PrinterPort::EndOfRun): through the
// spooler a batch is one job.
enum class PrintRun { Interactive, Batch };

// The printer named by `setting` (the value of ORBIQUIL_PRINTER, null when unset):
//   "cups" or "cups:QUEUE"         a text job on the spooler's default or named queue;
//   "cups-raw" or "cups-raw:QUEUE" a job of exactly the channel's bytes (the words in any case);
//   "pdf:PATH"                     a PDF file made with all the run's printouts, on the paper
//                                  ORBIQUIL_PAPER or the locale names (PdfPort.h); "pdf:FOLDER/"
//                                  a new PDF file in the folder for each printout;
//   a path to a character device   the device, raw, one write per byte;
//   a path to a regular file       the file, appended to and never truncated, opened by its name
//                                  and locked for each copy, each copy written at its end;
//   a path with a slash in it to a new file in an existing directory (not in /dev, below it
//                                  or in another directory of the device file system)
//                                  the same, the file made at the first copy;
//   anything else                  no printer (a bare word naming no file: a misspelling);
//   null or empty                  /dev/lp0 when it is a present printer, else the spooler's
//                                  default queue as text, else no printer.
// A path is followed through symbolic links as the kernel's rule for shared directories allows
// (host/printer/PrinterPath.h). Nothing is opened until Open(). Built without the spooler, a
// spooler is never present.
std::unique_ptr<devices::PrinterPort> MakePrinterPort(
    const char* setting, std::chrono::milliseconds sendTimeout = kPrinterSendTimeout);
// The same for a run of the given kind.
std::unique_ptr<devices::PrinterPort> MakePrinterPort(
    const char* setting, PrintRun run, std::chrono::milliseconds sendTimeout = kPrinterSendTimeout);

// A printer setting the program cannot take, told at start before anything is opened: the exit
// status (2 for a setting that makes no sense, else the run-time error's number) and the line to
// show after "orbiquil: ". Checks ORBIQUIL_PAPER (`paper`), and for a PDF printer that its file
// does not exist yet and that cairo and a font for the printer's characters are installed.
struct PrinterRefusal {
  int status = 0;
  std::string message;
};
std::optional<PrinterRefusal> RefusePrinterSettings(const char* printer, const char* paper);

// The condition of a printer file that could not be opened or made, by its errno: a write
// refused (the file's or its folder's permissions, a read-only file system), or else no printer.
devices::PortCondition ConditionFromOpenError(int error);

// The condition of a failed write, by its errno.
devices::PortCondition ConditionFromErrno(int error);

// The condition a printer port's status lines tell of: paper out before a fault, else Ok.
devices::PortCondition ConditionFromPortStatus(const PortStatus& status);

}  // namespace host
