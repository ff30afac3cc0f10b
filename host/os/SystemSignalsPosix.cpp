// SystemSignals on POSIX systems: the real-time signals, where the system has them (macOS has
// none).
#include "host/os/SystemSignals.h"

#include <signal.h>

#include <vector>

namespace host {

std::span<const int> SystemEndingSignals() {
  static const std::vector<int> signals = [] {
    std::vector<int> all;
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) all.push_back(signal);
#endif
    return all;
  }();
  return signals;
}

}  // namespace host
