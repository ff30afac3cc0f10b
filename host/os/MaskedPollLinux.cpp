// MaskedPoll on Linux: ppoll, which sets the mask and waits in one call.
#include "host/os/MaskedPoll.h"

namespace host {

int PollUnderMask(int fd, short events, const timespec* timeout, const sigset_t* mask) noexcept {
  pollfd target{fd, events, 0};
  return ::ppoll(fd >= 0 ? &target : nullptr, fd >= 0 ? 1 : 0, timeout, mask);
}

void OpenPollWakeups() noexcept {}

void ClosePollWakeups() noexcept {}

void WakePoll() noexcept {}

}  // namespace host
