// TerminalKeys: reading keys, waiting as long as the decoder's escape wait asks, and the signals
// that come during a wait.
#include "host/terminal/TerminalKeys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/os/Signals.h"
#include "host/os/Wait.h"
#include "runtime/ProgramEnd.h"

namespace host {

TerminalKeys::TerminalKeys(int fd, KeyDecoder decoder) : fd_(fd), decoder_(std::move(decoder)) {}

void TerminalKeys::FeedDecoder(ssize_t count) {
  decoder_.Feed(std::string_view(buffer_.data(), static_cast<std::size_t>(count)), KeyDecoder::Clock::now());
}

bool TerminalKeys::ReadInput() {
  ssize_t count = read(fd_, buffer_.data(), buffer_.size());
  if (count > 0) {
    FeedDecoder(count);
    return true;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

void TerminalKeys::Collect() {
  while (auto key = decoder_.Next()) queue_.push_back(*key);
  while (ClaimBreak()) queue_.push_back(console::Key::Ext(console::ExtendedKey::CtrlBreak));
}

// The wait, then one read of everything typed so far: with the echo, three system calls per key.
// While a sequence is held back, the wait is for its end too.
std::optional<console::Key> TerminalKeys::NextKey() {
  for (;;) {
    Collect();
    if (!queue_.empty()) {
      console::Key key = queue_.front();
      queue_.pop_front();
      return key;
    }
    switch (Wait(fd_, POLLIN, decoder_.EscapeDeadline())) {
      case WaitEnd::Ready:
        if (!ReadInput()) {
          // The terminal is gone: the program ends as on a hang-up.
          runtime::EndBySignal(SIGHUP);
        }
        break;
      case WaitEnd::TimedOut:
        decoder_.Advance(KeyDecoder::Clock::now());
        break;
      case WaitEnd::Woken:
        break;  // Collect takes a break the signal noted
    }
  }
}

// What the last read brought is the group: the terminal is not asked again.
bool TerminalKeys::KeyWaiting() {
  Collect();
  return !queue_.empty() || decoder_.HasPartial();
}

void TerminalKeys::DiscardTypeAhead() {
  tcflush(fd_, TCIFLUSH);
  decoder_.FlushPending();
  while (decoder_.Next()) {
  }
  queue_.clear();
  DropBreaks();
}

std::optional<std::pair<int, int>> TerminalKeys::AwaitCursorReport(std::chrono::milliseconds timeout) {
  Deadline deadline = WaitClock::now() + timeout;
  decoder_.ExpectCursorReport(true);
  std::optional<std::pair<int, int>> report;
  while (!(report = decoder_.TakeCursorReport())) {
    WaitEnd end = Wait(fd_, POLLIN, deadline);
    if (end == WaitEnd::TimedOut || (end == WaitEnd::Ready && !ReadInput())) break;
  }
  decoder_.ExpectCursorReport(false);
  return report;
}

}  // namespace host
