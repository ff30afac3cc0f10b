// SystemSignals on Linux.
#include "host/os/SystemSignals.h"

#include <signal.h>

#include <vector>

namespace host {

std::span<const int> SystemEndingSignals() {
  static const std::vector<int> signals = [] {
    std::vector<int> all{SIGIO, SIGPWR, SIGSTKFLT};
    // The C library's own real-time signals (its threads' and timers') lie below SIGRTMIN.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) all.push_back(signal);
    return all;
  }();
  return signals;
}

}  // namespace host
