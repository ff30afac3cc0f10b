// RawTerminal: termios in and out.
#include "host/RawTerminal.h"

#include <cerrno>

namespace host {

// Saves the modes that Enter alters and Restore puts back; when tcgetattr fails, both do nothing.
RawTerminal::RawTerminal(int fd) : fd_(fd) { valid_ = tcgetattr(fd_, &saved_) == 0; }

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Enter() {
  if (!valid_) return;
  // Starting from the saved modes leaves output flags such as OPOST unchanged.
  termios raw = saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // With no timer set, a blocking read waits for its first byte.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(fd_, TCSADRAIN, &raw) != 0 && errno == EINTR) {
  }
  raw_ = true;
}

void RawTerminal::Restore() {
  // After an explicit Restore, the destructor's call changes nothing.
  if (!valid_ || !raw_) return;
  while (tcsetattr(fd_, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
  }
  raw_ = false;
}

}  // namespace host
