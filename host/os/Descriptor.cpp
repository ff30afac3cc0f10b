// Descriptor: closing, writing everything, and the terminal's output.
#include "host/os/Descriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/os/Signals.h"
#include "host/os/Wait.h"

namespace host {

namespace {

constexpr std::chrono::seconds kRoomWait{1};
// How often the end looks whether the terminal has sent its last bytes: no event tells.
constexpr std::chrono::milliseconds kSentPoll{10};

// What a blocking descriptor is given in one write once it has room: a pipe with room takes this
// much without waiting for its reader, and a terminal usually does.
constexpr std::size_t kPiece = PIPE_BUF;

bool NoRoom(ssize_t count) { return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

bool RoomNow(int fd) {
  pollfd room{fd, POLLOUT, 0};
  return ::poll(&room, 1, 0) > 0;
}

// One piece to a blocking descriptor, with the terminations let in: a write that the reader holds
// up (a terminal with less room than the piece) ends on one. A termination held back until the
// mask let it in has come by the look that follows: the piece then goes only where it fits now
// (EAGAIN otherwise).
ssize_t WritePiece(int fd, std::string_view bytes) noexcept {
  TerminationsInterrupt interrupt;
  if (TerminationPending() && !RoomNow(fd)) {
    errno = EAGAIN;
    return -1;
  }
  return ::write(fd, bytes.data(), std::min(bytes.size(), kPiece));
}

}  // namespace

void Descriptor::Close() noexcept {
  if (fd_ < 0) return;
  // After close, even one that reports EINTR, the number is free: it is never closed twice.
  ::close(fd_);
  fd_ = -1;
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  while (!bytes.empty()) {
    ssize_t count = 0;
    if (nonBlocking) {
      count = ::write(fd, bytes.data(), bytes.size());
    } else if (TerminationPending() ? RoomNow(fd) : WaitForRoom(fd, std::nullopt)) {
      count = WritePiece(fd, bytes);
    } else {
      return false;
    }
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (NoRoom(count)) {
      // Someone else made the descriptor non-blocking: a little wait only.
      if (!WaitForRoom(fd, WaitClock::now() + kRoomWait)) return false;
    } else {
      return false;
    }
  }
  return true;
}

TerminalOutput::TerminalOutput(int fd, OpenFile openFile) : fd_(fd), shared_(openFile == OpenFile::Shared) {
  Resume();
}

void TerminalOutput::Resume() noexcept {
  if (shared_) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

void TerminalOutput::Write(std::string_view bytes) {
  if (givenUp_) return;
  if (kept_.empty()) {
    Send(bytes);
    kept_.assign(bytes);
    return;
  }
  kept_ += bytes;
  std::string_view rest = kept_;
  Send(rest);
  kept_.erase(0, kept_.size() - rest.size());
}

void TerminalOutput::StartEnd(std::chrono::milliseconds bound) noexcept {
  endBound_ = bound;
  if (kept_.empty()) return;
  std::string_view rest = kept_;
  Send(rest);
  kept_.clear();
}

void TerminalOutput::AwaitSent() noexcept {
  if (givenUp_ || !endBound_) return;
  const auto deadline = WaitClock::now() + *endBound_;
  int queued = 0;
  // Bytes the terminal's driver still holds (on a serial line; a pseudo-terminal hands everything
  // on at once).
  while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    const auto now = WaitClock::now();
    if (now >= deadline) return;
    WaitForRoomAtEnd(-1, std::min(deadline, now + kSentPoll));
  }
}

void TerminalOutput::Send(std::string_view& bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t count = 0;
    if (!shared_) {
      count = ::write(fd_, bytes.data(), bytes.size());
    } else if (endBound_ ? WaitForRoomAtEnd(fd_, WaitClock::now() + *endBound_) : WaitForRoom(fd_, std::nullopt)) {
      count = WritePiece(fd_, bytes);
    } else if (endBound_) {
      givenUp_ = true;
      bytes = {};
      return;
    } else {
      return;  // a termination came: the rest is kept for the end
    }
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (NoRoom(count) && endBound_) {
      if (WaitForRoomAtEnd(fd_, WaitClock::now() + *endBound_)) continue;
      // The terminal takes nothing: the rest of the end is given up.
      givenUp_ = true;
      bytes = {};
    } else if (NoRoom(count)) {
      // A termination came: the rest is kept for the end.
      if (!WaitForRoom(fd_, std::nullopt)) return;
    } else {
      // The terminal has gone: nothing more reaches it.
      bytes = {};
    }
  }
}

}  // namespace host
