// Wait: the poll under the wait mask, and what follows a signal.
#include "host/os/Wait.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "host/os/MaskedPoll.h"
#include "host/os/Signals.h"

namespace host {

namespace {

const std::function<void()>* service = nullptr;
bool servicing = false;

// One poll under the wait mask: above 0 ready, 0 timed out, -1 with errno set otherwise.
int PollOnce(int fd, short events, Deadline deadline) noexcept {
  timespec limit{};
  timespec* timeout = nullptr;
  if (deadline) {
    auto left = std::max(*deadline - WaitClock::now(), WaitClock::duration::zero());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    limit.tv_sec = static_cast<time_t>(seconds.count());
    limit.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    timeout = &limit;
  }
  return PollUnderMask(fd, events, timeout, WaitMask());
}

void RunService() {
  StopIfRequested();
  if (service == nullptr || servicing) return;
  servicing = true;
  struct Done {
    ~Done() { servicing = false; }
  } done;
  (*service)();
}

// SIGTERM, SIGHUP and SIGQUIT end the program; what the others noted is acted on.
void ActOnSignals() {
  ThrowIfTerminationPending();
  RunService();
}

}  // namespace

WaitEnd Wait(int fd, short events, Deadline deadline) {
  // What a signal noted while no wait ran (before the service was registered, say) is acted on
  // before blocking.
  ActOnSignals();
  int ready = PollOnce(fd, events, deadline);
  if (ready > 0) return WaitEnd::Ready;
  if (ready == 0) return WaitEnd::TimedOut;
  // A poll that fails for want of memory is no wait: the call that follows tells what is wrong.
  if (errno != EINTR) return WaitEnd::Ready;
  ActOnSignals();
  return WaitEnd::Woken;
}

bool WaitUntilReady(int fd, short events, Deadline deadline) {
  for (;;) {
    switch (Wait(fd, events, deadline)) {
      case WaitEnd::Ready: return true;
      case WaitEnd::TimedOut: return false;
      case WaitEnd::Woken: break;
    }
  }
}

bool WaitForRoom(int fd, Deadline deadline) noexcept {
  for (;;) {
    if (TerminationPending()) return false;
    StopIfRequested();
    int ready = PollOnce(fd, POLLOUT, deadline);
    if (ready != -1) return ready > 0;
    if (errno != EINTR) return false;
  }
}

bool WaitForRoomAtEnd(int fd, WaitClock::time_point deadline) noexcept {
  for (;;) {
    int ready = PollOnce(fd, POLLOUT, deadline);
    if (ready != -1) return ready > 0;
    if (errno != EINTR) return false;
  }
}

WaitService::WaitService(std::function<void()> registered) : service_(std::move(registered)) {
  service = &service_;
}

WaitService::~WaitService() {
  if (service == &service_) service = nullptr;
}

}  // namespace host
