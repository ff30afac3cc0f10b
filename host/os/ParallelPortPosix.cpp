// ParallelPort on POSIX systems: no printer port is told from other devices, so every device is
// written as a plain one and tells its conditions by its writes' errors alone.
#include "host/os/ParallelPort.h"

namespace host {

const char* DefaultParallelPrinter() { return nullptr; }

PrinterPortKind PrinterPortOf(const struct stat&) { return PrinterPortKind::None; }

std::optional<PortStatus> ReadPortStatus(int) { return std::nullopt; }

}  // namespace host
