// MaskedPoll on POSIX systems: poll with a pipe of its own that the handlers write to. The mask
// lets the signals in just before the poll; one that comes between the two, or was pending before,
// runs its handler there, whose byte in the pipe ends the poll at once. So none is missed, as with
// a poll that sets the mask itself, and no limit is set on the descriptor's number (as pselect's
// FD_SETSIZE would).
#include "host/os/MaskedPoll.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <optional>

#include "host/os/Pipes.h"

namespace host {

namespace {

// Both ends non-blocking: a handler never waits on a full pipe (a byte in it wakes the poll
// already), and the drain stops when it is empty. The handlers read only the two numbers.
std::optional<PipeEnds> wakeups;
volatile sig_atomic_t wakeRead = -1;
volatile sig_atomic_t wakeWrite = -1;

// Whole milliseconds, rounded up so that a wait never ends before its time.
int Milliseconds(const timespec* timeout) {
  if (timeout == nullptr) return -1;
  const auto left = std::chrono::seconds(timeout->tv_sec) + std::chrono::nanoseconds(timeout->tv_nsec);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void Drain() noexcept {
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

int PollUnderMask(int fd, short events, const timespec* timeout, const sigset_t* mask) noexcept {
  pollfd targets[2] = {{wakeRead, POLLIN, 0}, {fd, events, 0}};
  const bool woken = mask != nullptr && wakeRead >= 0;
  pollfd* first = woken ? targets : targets + 1;
  const nfds_t count = (woken ? 1u : 0u) + (fd >= 0 ? 1u : 0u);
  sigset_t before;
  if (mask != nullptr) ::sigprocmask(SIG_SETMASK, mask, &before);
  int ready = ::poll(count > 0 ? first : nullptr, count, Milliseconds(timeout));
  int error = errno;
  if (mask != nullptr) ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (woken && ((ready < 0 && error == EINTR) || (ready > 0 && targets[0].revents != 0))) {
    // A handler ran: told as ppoll tells it, whatever else is ready (the caller asks again). A poll
    // cut short by the handler leaves its byte, which goes too.
    Drain();
    errno = EINTR;
    return -1;
  }
  errno = error;
  return ready;
}

void OpenPollWakeups() noexcept {
  if (wakeups) return;
  wakeups = OpenPipe(O_NONBLOCK);
  if (!wakeups) return;  // the waits poll without it: a signal just before one is taken after it
  wakeRead = wakeups->readEnd.Get();
  wakeWrite = wakeups->writeEnd.Get();
}

void ClosePollWakeups() noexcept {
  wakeRead = -1;
  wakeWrite = -1;
  wakeups.reset();
}

void WakePoll() noexcept {
  if (wakeWrite < 0) return;
  const int saved = errno;
  [[maybe_unused]] auto ignored = ::write(wakeWrite, "", 1);
  errno = saved;
}

}  // namespace host
