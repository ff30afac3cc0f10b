// TerminalOutput: the program's output to its terminal, kept through a stall and given up at the
// end's bound.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace host {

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
