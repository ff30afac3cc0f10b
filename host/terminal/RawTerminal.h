// RawTerminal: raw mode on the terminal while the program runs, with the modes it had put back
// exactly at the end.
#pragma once

#include <termios.h>

#include <optional>

namespace host {

// The modes of the terminal on `fd`; nothing when `fd` is no terminal.
std::optional<termios> TerminalModes(int fd);

class RawTerminal {
 public:
  // Takes raw mode on `fd`, whose modes are `saved`: every key arrives as its bytes at once, with
  // no line editing, no echo, no signal keys, no flow control, CR not turned into LF. Output
  // processing stays as it was. The destructor puts `saved` back at once, without waiting for
  // output to drain (the end waits for that, within its bound).
  RawTerminal(int fd, const termios& saved);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Raw mode again, after a stop gave the terminal back to the shell.
  void Enter() const;

 private:
  int fd_;
  termios saved_;
};

}  // namespace host
