// SystemSignals: the signals a system has beyond those every POSIX system has.
#pragma once

#include <span>

namespace host {

// The system's own signals whose default action ends the process (on Linux SIGIO, SIGPWR,
// SIGSTKFLT and the real-time signals; elsewhere the real-time signals where there are any), for
// the handler that puts the terminal back first.
std::span<const int> SystemEndingSignals();

}  // namespace host
