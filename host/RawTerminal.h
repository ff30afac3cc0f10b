// RawTerminal: the terminal's modes saved at start, raw mode while the program runs, and the saved
// modes put back exactly at the end.
#pragma once

#include <termios.h>

namespace host {

class RawTerminal {
 public:
  // Saves the modes of `fd`; nothing changes until Enter.
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Every key arrives as its bytes at once: no line editing, no echo, no signal keys, no flow
  // control, CR not turned into LF. Output processing stays as it was. Again after a stop.
  void Enter();
  // The modes as they were at start (after the output already written has drained).
  void Restore();

  bool Valid() const { return valid_; }
  int Fd() const { return fd_; }
  const termios& Saved() const { return saved_; }

 private:
  int fd_;
  bool valid_ = false;
  bool raw_ = false;
  termios saved_{};
};

}  // namespace host
