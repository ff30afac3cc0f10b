// Descriptor: closing, and writing everything without changing the open file's flags.
#include "host/os/Descriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/os/Signals.h"
#include "host/os/Wait.h"

namespace host {

namespace {

constexpr std::chrono::seconds kRoomWait{1};

// What a blocking descriptor is given in one write once it has room: a pipe with room takes this
// much without waiting for its reader, and a terminal usually does.
constexpr std::size_t kPiece = PIPE_BUF;

bool NoRoom(ssize_t count) { return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

// Room on a blocking descriptor: at once where there is some (no signal is let in then), else
// through the host's one wait, as long as the reader takes; after a termination, only at once.
bool HasRoom(int fd) noexcept {
  return RoomNow(fd) || (!TerminationPending() && WaitForRoom(fd, std::nullopt));
}

}  // namespace

void Descriptor::Close() noexcept {
  if (fd_ < 0) return;
  // After close, even one that reports EINTR, the number is free: it is never closed twice.
  ::close(fd_);
  fd_ = -1;
}

bool RoomNow(int fd) noexcept {
  pollfd room{fd, POLLOUT, 0};
  return ::poll(&room, 1, 0) > 0;
}

ssize_t WritePiece(int fd, std::string_view bytes) noexcept {
  TerminationsInterrupt interrupt;
  if (TerminationPending() && !RoomNow(fd)) {
    errno = EAGAIN;
    return -1;
  }
  return ::write(fd, bytes.data(), std::min(bytes.size(), kPiece));
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  while (!bytes.empty()) {
    ssize_t count = 0;
    if (nonBlocking) {
      count = ::write(fd, bytes.data(), bytes.size());
    } else if (HasRoom(fd)) {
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

}  // namespace host
