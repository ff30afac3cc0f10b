// Descriptor: closing, and writing everything.
#include "host/os/Descriptor.h"

#include <unistd.h>

#include <cerrno>

#include "host/os/Wait.h"

namespace host {

namespace {

constexpr std::chrono::seconds kRoomWait{1};

}  // namespace

void Descriptor::Close() noexcept {
  if (fd_ < 0) return;
  // After close, even one that reports EINTR, the number is free: it is never closed twice.
  ::close(fd_);
  fd_ = -1;
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the descriptor non-blocking: wait for room a little.
      if (!WaitForRoom(fd, WaitClock::now() + kRoomWait)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace host
