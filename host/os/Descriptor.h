// Descriptor: a file descriptor the program owns, closed once by its owner; the one way the host
// layer writes a whole buffer to a descriptor; and the program's output to the terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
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

// The program's output to its terminal. The screen's writes wait for the terminal as long as it
// takes (flow control, a stalled link, a frozen emulator hold it back): a terminal that stops and
// later resumes loses nothing. They wait through the host's one wait, so a SIGTERM, SIGHUP or
// SIGQUIT ends the wait at once; what the terminal has not taken by then is kept, and the
// program's next wait ends the program (a write never throws in the middle of a flush). The end's
// own bytes, after StartEnd, are sent after what was kept, and given up when the terminal takes
// nothing for the end's bound: a terminal that takes no output never holds the end up for long.
//
// The terminal's open file is the program's own (the terminal opened again by its name): it is
// made non-blocking, so that a write is one system call. Where the terminal could not be opened
// again, the open file is the shell's and its other jobs' (Shared): it stays blocking, since they
// would lose output to a non-blocking one, and each write waits for room first and is then
// written with the terminations let in.
class TerminalOutput {
 public:
  enum class OpenFile { Own, Shared };

  // `fd`: the terminal; `openFile`: whether the program alone holds its open file.
  explicit TerminalOutput(int fd, OpenFile openFile = OpenFile::Own);
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  void Write(std::string_view bytes);
  // After a stop: the program's own open file non-blocking again, should the stop have changed it.
  void Resume() noexcept;

  // From here on the writes are the end's: each wait for room lasts `bound` at most. What was kept
  // goes first.
  void StartEnd(std::chrono::milliseconds bound) noexcept;
  // Waits, within the end's bound, until the terminal has sent everything written to it, so that
  // its modes can change at once (TCSANOW) without changing those of bytes still on the line. At
  // once when the end's bytes were given up.
  void AwaitSent() noexcept;

 private:
  // Sends the front of `bytes`; what is left could not be sent yet.
  void Send(std::string_view& bytes) noexcept;

  int fd_;
  bool shared_;
  std::string kept_;
  std::optional<std::chrono::milliseconds> endBound_;
  bool givenUp_ = false;
};

}  // namespace host
