// Wait: the one way the program waits, for a descriptor, for a time, or for both. Every wait of
// the host layer goes through it (the keys, a definition read from a pipe, a FIFO or a terminal,
// a FIFO's writer, the printer, the pauses), so that none can forget the signals.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>

namespace host {

using WaitClock = std::chrono::steady_clock;
// When a wait gives up; empty: never.
using Deadline = std::optional<WaitClock::time_point>;

enum class WaitEnd {
  Ready,     // the descriptor is ready, or has a condition (hang-up, error) the next call will tell
  TimedOut,  // the deadline has passed
  Woken,     // a signal that does not end the program came: a break, a resize, a stop and continue
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), the deadline passes or a signal
// comes; with `fd` below 0 it waits for the deadline or a signal alone. The signals the program
// acts on are let in only here (MaskedPoll), so one that came before the wait is taken by it rather
// than missed. SIGTERM, SIGHUP and SIGQUIT end the program here (runtime::EndBySignal), whether
// they came during the wait or before it. Any other of them runs the console's service (the
// screen drawn again after a resize or a stop) and ends the wait with Woken, so that the caller
// can look at what it noted (a break).
WaitEnd Wait(int fd, short events, Deadline deadline = std::nullopt);

// Wait, going on after signals that do not end the program; false when the deadline passed.
bool WaitUntilReady(int fd, short events, Deadline deadline = std::nullopt);

// For writes that must not end the program or draw the screen in the middle of a flush (the
// screen's own output): waits for room on `fd`; false when the deadline passes or a signal that
// ends the program is pending. A stop that came is taken here; nothing else is acted on. Never
// throws.
bool WaitForRoom(int fd, Deadline deadline) noexcept;

// For the end's own last bytes, sent while the program ends whatever comes: waits for room on
// `fd` (with `fd` below 0, for the deadline alone) until the deadline; a signal is noted and
// left. False when the deadline passed. Never throws.
bool WaitForRoomAtEnd(int fd, WaitClock::time_point deadline) noexcept;

// What a wait runs before it blocks and after a signal that does not end it, registered for the guard's lifetime (the
// console registers its redraw). Never run from inside itself.
class WaitService {
 public:
  explicit WaitService(std::function<void()> service);
  ~WaitService();
  WaitService(const WaitService&) = delete;
  WaitService& operator=(const WaitService&) = delete;

 private:
  std::function<void()> service_;
};

}  // namespace host
