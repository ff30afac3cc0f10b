// RawTerminal: termios in and out.
#include "host/terminal/RawTerminal.h"

#include <cerrno>

namespace host {

namespace {

// At once (TCSANOW): only the input's and the line's modes change, and a drain (TCSADRAIN) would
// wait for ever on a terminal that takes no output.
void SetModes(int fd, const termios& modes) {
  while (::tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<termios> TerminalModes(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return std::nullopt;
  return modes;
}

RawTerminal::RawTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) { Enter(); }

// The end has waited a while for its last bytes to leave already.
RawTerminal::~RawTerminal() { SetModes(fd_, saved_); }

void RawTerminal::Enter() const {
  termios raw = saved_;
  raw.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
  raw.c_lflag &= ~tcflag_t{ICANON | ECHO | ECHONL | ISIG | IEXTEN};
  raw.c_cflag &= ~tcflag_t{CSIZE | PARENB};
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  SetModes(fd_, raw);
}

}  // namespace host
