// Descriptor: a file descriptor the program owns, closed once by its owner, and the one way the
// host layer writes to a descriptor whose open file it may share.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <utility>

namespace host {

// Move-only; closing cannot fail the program (a failed close at the end is passed over).
class Descriptor {
 public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  void Close() noexcept;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, whose open file may be shared with other programs (a redirected
// standard stream, the shell's terminal): its file status flags are never changed. A blocking
// descriptor gets a piece at a time once the host's one wait finds room (WaitForRoom, as long as
// the reader takes), written with the terminations let in (TerminationsInterrupt), so that a write
// the reader holds up still ends on one. A non-blocking one (someone else made it so) waits a
// second at a time for room. After a termination only what the descriptor takes at once is
// written. False when the descriptor stops taking them (a closed pipe, a full disk, a terminal
// that has gone, no room for that second, or a termination): the caller decides whether that
// matters. Never throws.
bool WriteAll(int fd, std::string_view bytes) noexcept;

// Whether `fd` takes a write now, or has a condition (an error, a hang-up) that the write will
// tell: asked without waiting, so that no signal is let in.
bool RoomNow(int fd) noexcept;

// One write(2) of the front of `bytes`, at most a piece that a pipe with room takes whole, to a
// blocking descriptor once the wait has found room, with the terminations let in
// (TerminationsInterrupt): a write that the reader holds up (a terminal with less room than the
// piece) ends on one, with EINTR or a short count. After a termination the piece goes only where
// there is room now (else -1 with EAGAIN).
ssize_t WritePiece(int fd, std::string_view bytes) noexcept;

}  // namespace host
