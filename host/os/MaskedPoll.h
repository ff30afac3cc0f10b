// MaskedPoll: the one system call every wait makes, a poll that lets the program's signals in for
// its length alone, so that one that came before it is taken by it rather than missed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

namespace host {

// Waits until `fd` is ready for `events`, `timeout` passes (null: never) or a handler runs, with
// the signal mask set to `mask` for the wait alone (null: the mask is left as it is). With `fd`
// below 0 it waits for the time or a signal alone. Above 0: ready; 0: timed out; -1 with errno
// set, EINTR when a handler ran.
int PollUnderMask(int fd, short events, const timespec* timeout, const sigset_t* mask) noexcept;

// The signal handlers' part, for the handlers of the signals a mask lets in. The Linux form has
// the kernel's ppoll and needs none; the POSIX form wakes its poll through a pipe that each of those
// handlers writes a byte to. Opened before those handlers go in and closed after they are gone.
void OpenPollWakeups() noexcept;
void ClosePollWakeups() noexcept;
// Async-signal-safe; keeps errno.
void WakePoll() noexcept;

}  // namespace host
