// TerminalOutput: writes that wait for the terminal through the one wait, and the end's bound.
#include "host/terminal/TerminalOutput.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/os/Descriptor.h"
#include "host/os/Wait.h"

namespace host {

namespace {

// How often the end looks whether the terminal has sent its last bytes: no event tells.
constexpr std::chrono::milliseconds kSentPoll{10};

bool NoRoom(ssize_t count) { return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

}  // namespace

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
    } else if (RoomNow(fd_) || (endBound_ ? WaitForRoomAtEnd(fd_, WaitClock::now() + *endBound_)
                                          : WaitForRoom(fd_, std::nullopt))) {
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
